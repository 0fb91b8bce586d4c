; The vROm 2022 installer: the programs, SDL2.dll and the assets into
; Program Files, a Start-menu entry, an uninstaller, and an entry among the
; installed apps. makensis -DVERSION=... -DSTAGE=folder -DOUTFILE=setup.exe
Unicode true
Target amd64-unicode ; a 64-bit stub: the 32-bit one does nothing on 64-bit-only systems
!include "x64.nsh"

Name "vROm 2022"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\vROm 2022"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\vROm 2022"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "vROm 2022"
  SetRegView 64
  SetOutPath "$INSTDIR"
  File "${STAGE}\vrom2022.exe"
  File "${STAGE}\vromcap.exe"
  File "${STAGE}\murmelrender.exe"
  File "${STAGE}\showmix.exe"
  File "${STAGE}\voxeldump.exe"
  File "${STAGE}\SDL2.dll"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\README.txt"
  SetOutPath "$INSTDIR\assets"
  File /r "${STAGE}\assets\*"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetShellVarContext all
  CreateShortcut "$SMPROGRAMS\vROm 2022.lnk" "$INSTDIR\vrom2022.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "vROm 2022"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "vROm 2022"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\vrom2022.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetRegView 64
  SetShellVarContext all
  Delete "$SMPROGRAMS\vROm 2022.lnk"
  Delete "$INSTDIR\vrom2022.exe"
  Delete "$INSTDIR\vromcap.exe"
  Delete "$INSTDIR\murmelrender.exe"
  Delete "$INSTDIR\showmix.exe"
  Delete "$INSTDIR\voxeldump.exe"
  Delete "$INSTDIR\SDL2.dll"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  RMDir /r "$INSTDIR\assets"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
