; The vROm 2022 installer: the programs, SDL2.dll and the assets into
; Program Files (or a folder the user picks), a Start-menu entry, an
; uninstaller, and an entry among the installed apps.
;   makensis -DVERSION=... -DSTAGE=folder -DASSETS=assets.nsh -DICON=vrom2022.ico -DOUTFILE=setup.exe
; ASSETS (written by scripts/windows_package.sh) names each asset file, so
; that the uninstaller removes exactly what was installed.
;
; An install keeps its folder in the registry: a later setup.exe (an
; upgrade, /S included) installs into the same folder, wherever it is. The
; uninstaller removes only its own files, and a folder only once it is
; empty; with a program of the install still running it says so and stops,
; before removing anything.
Unicode true
Target amd64-unicode ; a 64-bit stub: the 32-bit one does nothing on 64-bit-only systems
!include "x64.nsh"
!include "FileFunc.nsh"
!include "${ASSETS}"

Name "vROm 2022"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$PROGRAMFILES64\vROm 2022"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vROm 2022"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The files that cannot be removed while a program of the install runs.
!macro VROM_PROGRAMS DO
  !insertmacro ${DO} "vrom2022.exe"
  !insertmacro ${DO} "vromcap.exe"
  !insertmacro ${DO} "murmelrender.exe"
  !insertmacro ${DO} "showmix.exe"
  !insertmacro ${DO} "voxeldump.exe"
  !insertmacro ${DO} "SDL2.dll"
!macroend
!macro VROM_INSTALL_PROGRAM NAME
  File "${STAGE}\${NAME}"
!macroend
; A program file that is in use cannot be opened for writing.
!macro VROM_CHECK_PROGRAM NAME
  IfFileExists "$INSTDIR\${NAME}" 0 +4
    ClearErrors
    FileOpen $0 "$INSTDIR\${NAME}" a
    IfErrors vrom_running
    FileClose $0
!macroend
!macro VROM_REMOVE_PROGRAM NAME
  ClearErrors
  Delete "$INSTDIR\${NAME}"
  IfErrors vrom_running
!macroend

Section "vROm 2022"
  SetRegView 64
  SetOutPath "$INSTDIR"
  !insertmacro VROM_PROGRAMS VROM_INSTALL_PROGRAM
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  !insertmacro VROM_INSTALL_ASSETS
  SetOutPath "$INSTDIR" ; the shortcut's working folder
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\vROm 2022.lnk" "$INSTDIR\vrom2022.exe" "" "$INSTDIR\vrom2022.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "vROm 2022"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "vROm 2022"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vrom2022.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ; The size the installed-apps list shows, in KiB.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  ; Nothing is removed while a program of the install runs.
  !insertmacro VROM_PROGRAMS VROM_CHECK_PROGRAM
  !insertmacro VROM_PROGRAMS VROM_REMOVE_PROGRAM
  Delete "$SMPROGRAMS\vROm 2022.lnk"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  !insertmacro VROM_UNINSTALL_ASSETS ; each file, then each folder once empty
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR" ; only when nothing else is in it
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  Return

vrom_running:
  MessageBox MB_OK|MB_ICONEXCLAMATION "vROm 2022 is running. Close it (and any of its tools), then uninstall again." /SD IDOK
  SetErrorLevel 2
  Abort
SectionEnd
