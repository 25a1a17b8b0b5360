#pragma once
#include <filesystem>
#include <string>

#include "platform/Result.h"

namespace plakon {

// The path of the running executable; empty when the system does not tell.
std::filesystem::path ExecutablePath();

// The directory of the running executable (the current directory when it is not known).
std::filesystem::path ProgramDirectory();

// The path an environment variable names; empty when it is unset or empty. On Windows the
// variable is read as the system keeps it (UTF-16), so a name beyond the code page stays whole.
std::filesystem::path PathFromEnvironment(const char* name);

// The user's own folder for the program's data: $XDG_DATA_HOME/Plakon when that names an
// absolute path, else ~/.local/share/Plakon, the home folder taken from the system's user
// database when HOME is unset, empty or relative (%LOCALAPPDATA%\Plakon on Windows); empty
// when no home folder can be found. Not created here.
std::filesystem::path UserDataDirectory();

// Makes dir ready as a folder that only the running user may change, and returns it with
// symbolic links resolved, so that the folders checked are the ones used. A missing folder is
// created with access for its user alone; an existing one of the user's with wider access is
// narrowed to it. Refused, with a sentence for the user, when dir or a folder above it belongs
// to another user (root excepted), or when a folder above it that is not the user's may be
// changed by others without being sticky (as /tmp is): another user could otherwise put links
// or files of theirs where the program keeps its own, or read Pile.ini and its password.
// A folder above of the user's own that its group may change is accepted only when that group
// holds the user alone (one group per user, as Debian gives): no other user is its member or
// has it as their own group in the user database.
Result<std::filesystem::path> PrivateDirectory(const std::filesystem::path& dir);

// The user's own data folder made ready (PrivateDirectory(UserDataDirectory())); an error when
// no home folder can be found or the folder is refused. Copies of files being rewritten in
// place are kept here (WriteWholeFile).
Result<std::filesystem::path> BackupDirectory();

// Whether the running user may make files in dir: a folder of an installed copy is not writable
// for users without an administrator's rights. False when dir is no folder.
bool IsWritableFolder(const std::filesystem::path& dir);

// Where the program keeps the files it writes (Pile.ini, Temp.TKD, Tmp.TKD): the program
// directory when it is writable (a portable copy, or a folder its users share on purpose),
// otherwise the user's own data folder (BackupDirectory()).
Result<std::filesystem::path> WritableDirectory();
// The same for a program installed in programDir.
Result<std::filesystem::path> WritableDirectory(const std::filesystem::path& programDir);

// The program's files, each addressed as its directory + its file name. Tests and tools
// point both directories elsewhere.
class ProgramFiles {
  public:
    ProgramFiles(std::filesystem::path readOnlyDir, std::filesystem::path writableDir)
        : readOnlyDir_(std::move(readOnlyDir)), writableDir_(std::move(writableDir)) {}
    // The installed program's own directories; an error when the program has no folder to
    // write its files in that it may use (WritableDirectory()).
    static Result<ProgramFiles> ForRunningProgram();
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
