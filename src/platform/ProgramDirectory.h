#pragma once
#include <filesystem>
#include <string>

namespace plakon {

// The path of the running executable; empty when the system does not tell.
std::filesystem::path ExecutablePath();

// The directory of the running executable (the current directory when it is not known).
std::filesystem::path ProgramDirectory();

// The user's own folder for the program's data ($XDG_DATA_HOME/Plakon, else
// ~/.local/share/Plakon; %LOCALAPPDATA%\Plakon on Windows); empty when the environment
// names no such folder. Not created here.
std::filesystem::path UserDataDirectory();

// Where the program keeps the files it writes (Pile.ini, Temp.TKD, Tmp.TKD): the program
// directory when it is writable, otherwise the per-user data folder
// (UserDataDirectory()), created when missing.
std::filesystem::path WritableDirectory();
// The same for a program installed in programDir.
std::filesystem::path WritableDirectory(const std::filesystem::path& programDir);

// The program's files, each addressed as its directory + its file name. Tests and tools
// point both directories elsewhere.
class ProgramFiles {
  public:
    ProgramFiles(std::filesystem::path readOnlyDir, std::filesystem::path writableDir)
        : readOnlyDir_(std::move(readOnlyDir)), writableDir_(std::move(writableDir)) {}
    // The installed program's own directories.
    static ProgramFiles ForRunningProgram();
    // One folder for everything (tests, a portable copy).
    static ProgramFiles InOneFolder(const std::filesystem::path& dir) { return {dir, dir}; }

    const std::filesystem::path& ReadOnlyDir() const { return readOnlyDir_; }
    const std::filesystem::path& WritableDir() const { return writableDir_; }

    std::filesystem::path PileIni() const { return writableDir_ / "Pile.ini"; }
    std::filesystem::path WorkingCopy() const { return writableDir_ / "Temp.TKD"; }
    std::filesystem::path ScratchCopy() const { return writableDir_ / "Tmp.TKD"; }
    std::filesystem::path Logo() const { return readOnlyDir_ / "Bellvine.bmp"; }
    std::filesystem::path Skin() const { return readOnlyDir_ / "xp_corona.ssk"; }
    std::filesystem::path ReportTemplate() const { return readOnlyDir_ / "Template.docx"; }

  private:
    std::filesystem::path readOnlyDir_;
    std::filesystem::path writableDir_;
};

}  // namespace plakon
