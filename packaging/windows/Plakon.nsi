; The Windows installer of Plakon, for all users of a computer. scripts/package-windows.sh
; makes it from the Windows build:
;   makensis -INPUTCHARSET UTF8 -DVERSION=2.10 -DSTAGE=<folder> -DREMOVE=<remove.nsh>
;            -DICON=<plakon.ico> -DSIZE_KB=<n> -DOUTFILE=<Plakon-setup.exe> Plakon.nsi
; STAGE holds exactly the files to install, in their layout below the program folder; REMOVE
; holds the uninstaller's commands that delete them (and no other file) and their folders.
;
; What it does: the programs into Program Files\Plakon (read-only for users, so each user's
; Pile.ini and working copy live in %LOCALAPPDATA%\Plakon), a Start-menu entry, *.TKD and *.TKY
; opened by Plakon, and an uninstaller in the list of programs. An older installation is
; uninstalled first (so files a release no longer has do not stay behind). Nothing is changed
; while a Plakon (or its updater, or plakon-cli) of that folder runs: the installer says so and
; waits for it to be closed; silent (/S), it ends at once with exit code 2.
; Exit codes: 0 installed; 1 cancelled by the user; 2 stopped by the installer (a Plakon runs,
; no administrator rights, the older installation could not be removed).

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin
AllowSkipFiles off

!ifndef VERSION | STAGE | REMOVE | ICON | SIZE_KB | OUTFILE
  !error "VERSION, STAGE, REMOVE, ICON, SIZE_KB and OUTFILE must be defined (see the top of this file)"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Plakon"
!define APP_PATHS_KEY "Software\Microsoft\Windows\CurrentVersion\App Paths\Plakon.exe"
!define APPLICATION_KEY "Software\Classes\Applications\Plakon.exe"
!define PROGID "Plakon.DataFile"
!define PROGID_KEY "Software\Classes\${PROGID}"
; The value under .TKD and .TKY that keeps the program that opened them before, given back to
; it when Plakon is uninstalled.
!define PREVIOUS_VALUE "Plakon.Previous"
!define SHORTCUT "$SMPROGRAMS\Plakon.lnk"

Name "Plakon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Plakon"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Plakon ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIFileVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=2052 "ProductName" "Plakon"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "FileDescription" "Plakon ${VERSION} 安装程序"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Plakon"

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; ---- what the installer and the uninstaller share ----------------------------------------

!macro SHARED_FUNCTIONS un
  ; Stops unless the process is an administrator's: the program folder, the entry in the
  ; Start menu of all users and the associations all need one.
  Function ${un}RequireAdministrator
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_OK|MB_ICONSTOP "需要以管理员身份运行此程序，才能为本机所有用户安装或卸载 Plakon。" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  FunctionEnd

  ; $1 = 1 when the program file $0 is held by a running program. Windows keeps a running
  ; program's file (and its DLLs) from being opened for writing by anyone.
  Function ${un}FileInUse
    StrCpy $1 0
    ${If} ${FileExists} "$0"
      ; GENERIC_WRITE, no sharing, OPEN_EXISTING
      System::Call 'kernel32::SetLastError(i 0)'
      System::Call 'kernel32::CreateFileW(w r0, i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r2 ?e'
      Pop $3
      ${If} $3 == 32  ; ERROR_SHARING_VIOLATION
        StrCpy $1 1
      ${Else}
        ; (On failure $2 is INVALID_HANDLE_VALUE, which closes nothing.)
        System::Call 'kernel32::CloseHandle(p r2)'
      ${EndIf}
    ${EndIf}
  FunctionEnd

  ; Waits until no program of the folder $INSTDIR runs: Plakon, its updater (and the updater's
  ; working copy), plakon-cli. Replacing their files while they run would fail half-way.
  ; Silent, or when the user cancels, the process ends with exit code 2 and nothing changed.
  Function ${un}WaitUntilClosed
    ${Do}
      StrCpy $4 0
      ${ForEach} $5 0 3 + 1
        ${Select} $5
          ${Case} 0
            StrCpy $0 "$INSTDIR\Plakon.exe"
          ${Case} 1
            StrCpy $0 "$INSTDIR\Update.exe"
          ${Case} 2
            StrCpy $0 "$INSTDIR\~Update.tmp"
          ${Case} 3
            StrCpy $0 "$INSTDIR\plakon-cli.exe"
        ${EndSelect}
        Call ${un}FileInUse
        ${If} $1 == 1
          StrCpy $4 1
        ${EndIf}
      ${Next}
      ${If} $4 == 0
        Return
      ${EndIf}
      DetailPrint "Plakon 正在运行：$INSTDIR"
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Plakon 正在运行（或正在更新）。$\r$\n$\r$\n请先保存数据并关闭 Plakon，然后按“重试”继续；按“取消”退出，不作任何改动。" /SD IDCANCEL IDRETRY retry
      SetErrorLevel 2
      Quit
      retry:
    ${Loop}
  FunctionEnd

  Function ${un}NotifyShell
    ; SHCNE_ASSOCCHANGED: Explorer shows the new icons and verbs at once.
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  FunctionEnd
!macroend
!insertmacro SHARED_FUNCTIONS ""
!insertmacro SHARED_FUNCTIONS "un."

; Takes an extension ($0, ".TKD") for Plakon, keeping the program that had it before.
Function Associate
  ReadRegStr $1 HKLM "Software\Classes\$0" ""
  ${If} $1 != ""
  ${AndIf} $1 != "${PROGID}"
    WriteRegStr HKLM "Software\Classes\$0" "${PREVIOUS_VALUE}" "$1"
  ${EndIf}
  WriteRegStr HKLM "Software\Classes\$0" "" "${PROGID}"
  WriteRegStr HKLM "Software\Classes\$0\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" "$0" ""
FunctionEnd

; Gives an extension ($0) back: to the program that had it before Plakon, else to none.
Function un.Dissociate
  DeleteRegValue HKLM "Software\Classes\$0\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\$0\OpenWithProgids"
  ReadRegStr $1 HKLM "Software\Classes\$0" ""
  ReadRegStr $2 HKLM "Software\Classes\$0" "${PREVIOUS_VALUE}"
  ${If} $1 == "${PROGID}"
    ${If} $2 != ""
      WriteRegStr HKLM "Software\Classes\$0" "" "$2"
    ${Else}
      DeleteRegValue HKLM "Software\Classes\$0" ""
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\$0" "${PREVIOUS_VALUE}"
  DeleteRegKey /ifempty HKLM "Software\Classes\$0"
FunctionEnd

; ---- install --------------------------------------------------------------------------------

Function .onInit
  SetShellVarContext all
  Call RequireAdministrator
FunctionEnd

Section "Plakon"
  SetShellVarContext all
  Call WaitUntilClosed

  ; An earlier installation is removed by its own uninstaller first (it knows its files), run
  ; in place so that the installer waits for it. Users' data is not in the program folder.
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} ${FileExists} "$R0\Uninstall.exe"
    ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
    DetailPrint "卸载已安装的 Plakon $R1：$R0"
    ClearErrors
    ExecWait '"$R0\Uninstall.exe" /S _?=$R0' $R2
    ${If} ${Errors}
    ${OrIf} $R2 != 0
      MessageBox MB_OK|MB_ICONSTOP "无法卸载已安装的 Plakon $R1（$R0），安装已停止，没有作任何改动。" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    Delete "$R0\Uninstall.exe"
    RMDir "$R0"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The Start-menu entry of all users; it starts in the program folder.
  SetOutPath "$INSTDIR"
  CreateShortCut "${SHORTCUT}" "$INSTDIR\Plakon.exe" "" "$INSTDIR\Plakon.exe" 0 SW_SHOWNORMAL "" "楼板厚度数据处理"

  ; Data files open in Plakon with its icon; "open" passes the file's path.
  WriteRegStr HKLM "${PROGID_KEY}" "" "楼板测厚数据文件"
  WriteRegStr HKLM "${PROGID_KEY}\DefaultIcon" "" '"$INSTDIR\Plakon.exe",0'
  WriteRegStr HKLM "${PROGID_KEY}\shell" "" "open"
  WriteRegStr HKLM "${PROGID_KEY}\shell\open\command" "" '"$INSTDIR\Plakon.exe" "%1"'
  WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "Plakon"
  WriteRegStr HKLM "${APPLICATION_KEY}\DefaultIcon" "" '"$INSTDIR\Plakon.exe",0'
  WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\Plakon.exe" "%1"'
  StrCpy $0 ".TKD"
  Call Associate
  StrCpy $0 ".TKY"
  Call Associate
  WriteRegStr HKLM "${APP_PATHS_KEY}" "" "$INSTDIR\Plakon.exe"
  WriteRegStr HKLM "${APP_PATHS_KEY}" "Path" "$INSTDIR"

  ; The entry in the list of programs.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Plakon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Plakon.exe",0'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Plakon"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Comments" "TM-60 系列楼板测厚仪的数据处理程序"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  Call NotifyShell
SectionEnd

; ---- uninstall ------------------------------------------------------------------------------

Function un.onInit
  SetShellVarContext all
  Call un.RequireAdministrator
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.WaitUntilClosed

  ; The installed files, by the list they were installed from, and what the updater leaves in
  ; the program folder. Anything else there (a user's file) stays, and with it the folder.
  !include "${REMOVE}"
  Delete "$INSTDIR\~Update.tmp"
  Delete "$INSTDIR\~Update.ver"
  Delete "$INSTDIR\~Update.lock"
  Delete "$INSTDIR\~Update.jnl"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  Delete "${SHORTCUT}"
  StrCpy $0 ".TKD"
  Call un.Dissociate
  StrCpy $0 ".TKY"
  Call un.Dissociate
  DeleteRegKey HKLM "${PROGID_KEY}"
  DeleteRegKey HKLM "${APPLICATION_KEY}"
  DeleteRegKey HKLM "${APP_PATHS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Call un.NotifyShell
SectionEnd
