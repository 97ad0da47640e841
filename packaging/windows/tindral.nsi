; Tindral's Windows installer (64-bit). scripts/build-windows.sh runs makensis on it with
;   -DVERSION=1.2.3 -DSTAGE=<folder with the zip's files> -DLICENCE=<notice and licence text>
;   -DICON=<tindral.ico> -DOUTFILE=<setup.exe>
; The VST3 bundle always goes to Common Files\VST3, where every host looks; the app and the
; renderer go to the chosen folder. One uninstaller, registered under the fixed key "Tindral",
; removes all of it and leaves the user's own presets, settings and favourites alone.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!include MUI2.nsh
!include x64.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define PRODUCT "Tindral"
!define PUBLISHER "Halvane Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tindral"
!define UNINSTALLER "Uninstall Tindral.exe"
!define VST3_DIR "$COMMONFILES64\VST3\Tindral.vst3"
!define MENU_DIR "$SMPROGRAMS\Halvane Audio"
!define USER_FILES "Your own files stay where they are: user presets in Music\Halvane Audio\Tindral Presets, settings and favourites in %APPDATA%\Halvane Audio\Tindral, and the standalone app's settings in %APPDATA%\Tindral\Tindral.settings. Delete them yourself to remove them too."

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PUBLISHER}\${PRODUCT}"
BrandingText "${PUBLISHER}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright 2026 ${PUBLISHER}. GPL-3.0-or-later."

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_SMALLDESC

!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}, the audio effect by ${PUBLISHER}: the VST3 plug-in for your DAW, and if you like the standalone app and the offline renderer.$\r$\n$\r$\nIt replaces an earlier version of ${PRODUCT} if one is installed. Close your DAW before you go on.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "${PRODUCT} is free software under the GNU General Public License, version 3 or later. The notice of the parts it is built with comes first, the licence after it."
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_DIRECTORYPAGE_TEXT_TOP "The standalone app and the renderer go into this folder. The VST3 plug-in always goes to $COMMONFILES64\VST3, where every host looks for it."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} ${VERSION} is installed. Start your DAW and let it rescan its VST3 plug-ins: ${PRODUCT} appears under ${PUBLISHER}.$\r$\n$\r$\nSettings > Apps removes ${PRODUCT} again."
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "This removes ${PRODUCT}: the VST3 plug-in, the standalone app, the renderer and their shortcuts. ${USER_FILES}"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is removed.$\r$\n$\r$\n${USER_FILES}"
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "English"

; What an earlier install may have left: removed before installing, so that the components chosen
; now are what is there afterwards, and by the uninstaller.
!macro RemoveInstalledFiles UN
Function ${UN}RemoveInstalledFiles
    Pop $R0  ; the folder of the app and the renderer
    RMDir /r "${VST3_DIR}"
    Delete "$R0\Tindral.exe"
    Delete "$R0\tindral-render.exe"
    Delete "$R0\LICENSE.txt"
    Delete "$R0\NOTICE.txt"
    Delete "$R0\${UNINSTALLER}"
    SetShellVarContext all
    Delete "${MENU_DIR}\Tindral.lnk"
    Delete "${MENU_DIR}\Tindral licence.lnk"
    Delete "${MENU_DIR}\Uninstall Tindral.lnk"
    RMDir "${MENU_DIR}"
FunctionEnd
!macroend
!insertmacro RemoveInstalledFiles ""
!insertmacro RemoveInstalledFiles "un."

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; Installing again goes where the earlier version went.
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
FunctionEnd

Section "-Earlier version"
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 != ""
        DetailPrint "Removing the earlier version from $0"
        Push $0
        Call RemoveInstalledFiles
    ${EndIf}
SectionEnd

Section "VST3 plug-in (required)" SecVst3
    SectionIn RO
    SetOutPath "${VST3_DIR}"
    File /r "${STAGE}\Tindral.vst3\*.*"
SectionEnd

Section "Standalone app" SecApp
    SetOutPath "$INSTDIR"
    File "${STAGE}\Tindral.exe"
SectionEnd

Section "Renderer (tindral-render.exe)" SecRender
    SetOutPath "$INSTDIR"
    File "${STAGE}\tindral-render.exe"
SectionEnd

Section "Start-menu shortcuts" SecShortcuts
    SetShellVarContext all
    CreateDirectory "${MENU_DIR}"
    ${If} ${SectionIsSelected} ${SecApp}
        CreateShortcut "${MENU_DIR}\Tindral.lnk" "$INSTDIR\Tindral.exe"
    ${EndIf}
    CreateShortcut "${MENU_DIR}\Tindral licence.lnk" "$INSTDIR\LICENSE.txt"
    CreateShortcut "${MENU_DIR}\Uninstall Tindral.lnk" "$INSTDIR\${UNINSTALLER}"
SectionEnd

Section "-Uninstaller"
    SetOutPath "$INSTDIR"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\NOTICE.txt"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${VST3_DIR}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${UNINSTALLER},0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://halvane.audio"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecVst3} "The plug-in for your DAW, in $COMMONFILES64\VST3\Tindral.vst3."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecApp} "Tindral.exe: the effect in a window of its own, on Windows audio."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecRender} "tindral-render.exe: runs audio files through the effect offline, from a Command Prompt."
    !insertmacro MUI_DESCRIPTION_TEXT ${SecShortcuts} "The app, the licence and the uninstaller in the Start menu, under ${PUBLISHER}."
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function un.onInit
    SetRegView 64
FunctionEnd

Section "Uninstall"
    Push $INSTDIR
    Call un.RemoveInstalledFiles
    RMDir "$INSTDIR"
    RMDir "$PROGRAMFILES64\${PUBLISHER}"
    RMDir "$COMMONFILES64\VST3"  ; only when no other plug-in is in it
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DetailPrint "${USER_FILES}"
SectionEnd
