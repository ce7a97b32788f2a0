; Solvane's setup for Windows, made by scripts/release with makensis:
;   makensis -DVERSION=0.1.0 -DSTAGE=<folder with the files> -DOUTFILE=<setup.exe>
;     -DEXTENSIONS="bmp jpg jpeg" -DGUIDES=<the Delete lines of the guides> setup.nsi
; A per-user install, without administrator rights, into %LOCALAPPDATA%\Programs\Solvane: the
; program with its images folder, the texts, the logon start (the user's Run value), optionally
; a task every N minutes, a Start menu shortcut that runs the program once, and the entry of
; Settings > Apps, whose uninstaller removes what this made and the files the program makes,
; never a picture.
;
;   solvane-<version>-setup.exe [/S] [/every N] [/D=FOLDER]
Unicode true
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "nsDialogs.nsh"

!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Solvane"
!define SHORTCUT "Solvane - new wallpaper.lnk"
; Each monitor's bitmap of PerMonitor beside the first: "Solvane Wallpaper 2.bmp" and on.
!define MAX_MONITORS 32

Name "Solvane"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Solvane"
; A second setup goes where the first went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Solvane ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Solvane"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "Solvane ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "The Solvane developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT License"

Var every       ; minutes between two changes, or empty: at logon only
Var everyBox    ; the page's controls
Var everyField

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\solvane.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Change the wallpaper now"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_DIRECTORY
Page custom EveryPage EveryPageLeave
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A line on the standard error of whoever started this (a console, or a stream it redirected),
; for silent runs, which show no message box.
!macro Say text
  ; The text goes through a register, so that no path in it is read as the call's syntax.
  StrCpy $7 "${text}$\r$\n"
  System::Call 'kernel32::GetStdHandle(i -12) p.r9'
  ${If} $9 P<> 0
  ${AndIf} $9 P<> -1
    System::Call 'kernel32::lstrlenA(m r7) i.r8'
    System::Call 'kernel32::WriteFile(p r9, m r7, i r8, *i 0, p 0)'
  ${EndIf}
!macroend

; A warning: in the details, on the standard error, and in a box unless silent.
!macro Warn text
  DetailPrint "warning: ${text}"
  !insertmacro Say "warning: ${text}"
  MessageBox MB_OK|MB_ICONEXCLAMATION "${text}" /SD IDOK
!macroend

; $0: a number of minutes as schtasks takes it (1 to 1439, leading zeros fine), made plain;
; empty when it is none.
Function CheckMinutes
  StrCpy $1 0
  StrLen $2 $0
  ${If} $2 == 0
    StrCpy $0 ""
    Return
  ${EndIf}
  ${DoWhile} $1 < $2
    StrCpy $3 $0 1 $1
    ${If} $3 S< "0"
    ${OrIf} $3 S> "9"
      StrCpy $0 ""
      Return
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  ; Without its leading zeros, which IntOp would read as octal.
  ${DoWhile} $0 != ""
    StrCpy $3 $0 1
    ${If} $3 != "0"
      ${Break}
    ${EndIf}
    StrCpy $0 $0 "" 1
  ${Loop}
  StrLen $2 $0
  ${If} $2 == 0
  ${OrIf} $2 > 4
    StrCpy $0 ""
    Return
  ${EndIf}
  ${If} $0 > 1439
    StrCpy $0 ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  StrCpy $every ""
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/every" $R1
  ${IfNot} ${Errors}
    ; "/every 30" and "/every=30"
    StrCpy $R2 $R1 1
    ${If} $R2 == "="
      StrCpy $R1 $R1 "" 1
    ${EndIf}
    StrCpy $0 $R1
    Call CheckMinutes
    ${If} $0 == ""
      !insertmacro Say "error: /every takes a number of minutes from 1 to 1439, not: $R1"
      MessageBox MB_OK|MB_ICONSTOP "/every takes a number of minutes from 1 to 1439, not: $R1" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
    StrCpy $every $0
  ${EndIf}
FunctionEnd

Function EveryPage
  !insertmacro MUI_HEADER_TEXT "When" "Solvane changes the wallpaper at each logon."
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "A new wallpaper comes at each logon. It may also come every few minutes, through a task of yours in Task Scheduler:"
  Pop $0
  ${NSD_CreateCheckbox} 0 34u 50% 12u "Also change it every (minutes, 1 to 1439):"
  Pop $everyBox
  ${NSD_CreateNumber} 52% 33u 20% 12u "$every"
  Pop $everyField
  ${If} $every != ""
    ${NSD_Check} $everyBox
  ${Else}
    ${NSD_SetText} $everyField "30"
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function EveryPageLeave
  ${NSD_GetState} $everyBox $0
  ${If} $0 != ${BST_CHECKED}
    StrCpy $every ""
    Return
  ${EndIf}
  ${NSD_GetText} $everyField $0
  StrCpy $R1 $0
  Call CheckMinutes
  ${If} $0 == ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "Enter a number of minutes from 1 to 1439, not: $R1"
    Abort
  ${EndIf}
  StrCpy $every $0
FunctionEnd

; Whether images\ holds a picture the program would pick by default (sets $0 to 1 or 0).
Function HasPictures
  StrCpy $0 0
  StrCpy $1 "${EXTENSIONS} "
  ${DoWhile} $1 != ""
    ; the next word of the list
    StrCpy $2 ""
    ${Do}
      StrCpy $3 $1 1
      StrCpy $1 $1 "" 1
      ${If} $3 == " "
      ${OrIf} $3 == ""
        ${Break}
      ${EndIf}
      StrCpy $2 "$2$3"
    ${Loop}
    ${If} $2 != ""
    ${AndIf} ${FileExists} "$INSTDIR\images\*.$2"
      StrCpy $0 1
      Return
    ${EndIf}
  ${Loop}
FunctionEnd

Section "Solvane"
  SetOutPath "$INSTDIR"
  ClearErrors
  File "${STAGE}\solvane.exe"
  ${If} ${Errors}
    !insertmacro Warn "Cannot write $INSTDIR\solvane.exe: is Solvane running just now? Try again."
    SetErrorLevel 1
    Abort
  ${EndIf}
  ; The LGPL libraries of HEIF and AVIF pictures, which solvane.exe loads from its folder.
  File "${STAGE}\libheif.dll"
  File "${STAGE}\libde265.dll"
  File "${STAGE}\README.txt"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\NOTICE.txt"
  SetOutPath "$INSTDIR\docs"
  File "${STAGE}\docs\*.txt"
  SetOutPath "$INSTDIR"
  CreateDirectory "$INSTDIR\images"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The logon start: the quoted path, as Windows' own entries are.
  WriteRegStr HKCU "${RUN_KEY}" "Solvane" '"$INSTDIR\solvane.exe"'
  ; A new wallpaper now, from the Start menu.
  CreateShortcut "$SMPROGRAMS\${SHORTCUT}" "$INSTDIR\solvane.exe" "" "" 0 SW_SHOWNORMAL "" \
    "A new wallpaper from Solvane's images folder"

  ; A first run writes the settings file, so that there is one to edit. It runs only while there
  ; is no picture to pick: setup never changes the wallpaper.
  ${IfNot} ${FileExists} "$INSTDIR\Solvane.ini"
    Call HasPictures
    ${If} $0 == 0
      ExecWait '"$INSTDIR\solvane.exe"' $0
      ${If} $0 != 0
        !insertmacro Warn "The program's first run failed (exit code $0)."
      ${EndIf}
    ${EndIf}
  ${EndIf}

  ; The task, where Task Scheduler takes it; a refused one leaves the logon start alone.
  ${If} $every != ""
    nsExec::ExecToStack 'schtasks /create /tn Solvane /sc minute /mo $every /tr "\"$INSTDIR\solvane.exe\"" /f'
    Pop $0
    Pop $1
    ${If} $0 == 0
      DetailPrint "Scheduled: every $every minutes, the task Solvane in Task Scheduler"
    ${Else}
      !insertmacro Warn "Task Scheduler refused the task Solvane every $every minutes: Solvane starts at each logon only."
    ${EndIf}
  ${EndIf}

  ; Settings > Apps.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Solvane"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Solvane developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes $0 (a file of the program's) and, beside it, the new files that runs stopped half-way
; left: its name, a dot and eight hexadecimal digits (upper case), by that exact form only.
Function un.RemoveWithNewFiles
  Delete "$INSTDIR\$0"
  StrLen $4 "$0."
  FindFirst $1 $2 "$INSTDIR\$0.*"
  ${DoWhile} $2 != ""
    StrCpy $3 $2 "" $4
    StrLen $5 $3
    StrCpy $6 ""
    ${If} $5 == 8
      StrCpy $6 $3
      StrCpy $7 0
      ${DoWhile} $7 < 8
        StrCpy $8 $3 1 $7
        ; case-sensitive: 0-9 and A-F only
        StrCpy $9 "0123456789ABCDEF"
        ${Do}
          StrCpy $R9 $9 1
          ${If} $R9 == ""
            StrCpy $6 ""
            ${Break}
          ${EndIf}
          ${If} $R9 S== $8
            ${Break}
          ${EndIf}
          StrCpy $9 $9 "" 1
        ${Loop}
        ${If} $6 == ""
          ${Break}
        ${EndIf}
        IntOp $7 $7 + 1
      ${Loop}
    ${EndIf}
    ${If} $6 != ""
      Delete "$INSTDIR\$2"
    ${EndIf}
    FindNext $1 $2
  ${Loop}
  FindClose $1
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; The logon start only when it starts this folder's program: another install may own it now.
  ReadRegStr $0 HKCU "${RUN_KEY}" "Solvane"
  ${If} $0 == '"$INSTDIR\solvane.exe"'
    DeleteRegValue HKCU "${RUN_KEY}" "Solvane"
  ${EndIf}
  nsExec::ExecToStack 'schtasks /delete /tn Solvane /f'
  Pop $0
  Pop $1
  Delete "$SMPROGRAMS\${SHORTCUT}"

  ClearErrors
  Delete "$INSTDIR\solvane.exe"
  ${If} ${FileExists} "$INSTDIR\solvane.exe"
    !insertmacro Warn "Cannot remove $INSTDIR\solvane.exe: is Solvane running just now? Try again."
    SetErrorLevel 1
    Abort
  ${EndIf}
  Delete "$INSTDIR\libheif.dll"
  Delete "$INSTDIR\libde265.dll"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\NOTICE.txt"
  !include "${GUIDES}"
  RMDir "$INSTDIR\docs"
  ; The program's own files: the settings, what NoRepeat has shown, each monitor's bitmap and
  ; the record of those bitmaps.
  Delete "$INSTDIR\Solvane.ini"
  StrCpy $0 "Solvane.shown"
  Call un.RemoveWithNewFiles
  StrCpy $0 "Solvane.bitmaps"
  Call un.RemoveWithNewFiles
  StrCpy $0 "Solvane Wallpaper.bmp"
  Call un.RemoveWithNewFiles
  StrCpy $R0 2
  ${DoWhile} $R0 <= ${MAX_MONITORS}
    StrCpy $0 "Solvane Wallpaper $R0.bmp"
    Call un.RemoveWithNewFiles
    IntOp $R0 $R0 + 1
  ${Loop}
  Delete "$INSTDIR\uninstall.exe"
  ; The pictures are the user's: images goes only when empty, and so does the folder.
  RMDir "$INSTDIR\images"
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    DetailPrint "Kept $INSTDIR: your pictures or other files are in it."
  ${EndIf}
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
