@echo off
rem Removes what install.cmd made: the logon entry, the scheduled task, solvane.exe with its
rem libheif.dll and libde265.dll, and the files the program makes beside itself (the settings
rem file, what NoRepeat has shown, the wallpaper bitmaps, one for each monitor with PerMonitor,
rem and the new files of runs stopped half-way, by their exact names); the images folder and
rem %LOCALAPPDATA%\Solvane go when they are empty. Pictures are never removed.
rem A user or folder name may hold & ^ % ( ) or !, which cmd reads as its own: every path
rem stands inside double quotes wherever cmd reads it, also where it is shown.
setlocal EnableExtensions DisableDelayedExpansion
if not "%~1"=="" (
  echo Usage: uninstall.cmd
  if "%~1"=="/?" exit /b 0
  exit /b 2
)
if not defined LOCALAPPDATA (
  echo error: LOCALAPPDATA is not set 1>&2
  exit /b 1
)
set "folder=%LOCALAPPDATA%\Solvane"
set "program=%LOCALAPPDATA%\Solvane\solvane.exe"
set "run_key=HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

rem The Run value of this user's Solvane (the setup's uninstaller removes its own).
reg delete "%run_key%" /v Solvane /f >nul 2>nul
if not errorlevel 1 echo Removed the logon entry Solvane.

schtasks /delete /tn Solvane /f >nul 2>nul
if not errorlevel 1 echo Removed the scheduled task Solvane.

if not exist "%folder%\" (
  echo No Solvane folder at "%folder%".
  exit /b 0
)
call :remove "solvane.exe"
if exist "%program%" (
  echo error: cannot remove "%program%": is Solvane running just now? Try again. 1>&2
  exit /b 1
)
call :remove "libheif.dll"
call :remove "libde265.dll"
call :remove "Solvane.ini"
call :remove "Solvane.shown"
call :remove "Solvane.bitmaps"
call :remove "Solvane Wallpaper.bmp"
for /l %%n in (2,1,32) do call :remove "Solvane Wallpaper %%n.bmp"
rem New files a run left when it was stopped half-way: the file's name, a dot and eight
rem hexadecimal digits, that form only; the user's own files named alike stay. Listed inside
rem the folder, so that its name never stands in a command (a ? for each blank).
pushd "%folder%"
for %%f in (Solvane.shown.*) do call :remove_if_new "%%f" "Solvane.shown"
for %%f in (Solvane.bitmaps.*) do call :remove_if_new "%%f" "Solvane.bitmaps"
for %%f in (Solvane?Wallpaper.bmp.*) do call :remove_if_new "%%f" "Solvane Wallpaper.bmp"
for /l %%n in (2,1,32) do call :remove_new_of_monitor %%n
popd
rd "%folder%\images" 2>nul
rd "%folder%" 2>nul
if exist "%folder%\" (
  echo Kept "%folder%": your pictures or other files are in it.
) else (
  echo Removed "%folder%"
)
exit /b 0

rem :remove NAME removes the file NAME in the folder and says so.
:remove
if not exist "%folder%\%~1" exit /b 0
del /f /q "%folder%\%~1" 2>nul
if exist "%folder%\%~1" exit /b 0
echo Removed "%folder%\%~1"
exit /b 0

rem :remove_new_of_monitor N: those of "Solvane Wallpaper N.bmp".
:remove_new_of_monitor
for %%f in (Solvane?Wallpaper?%1.bmp.*) do call :remove_if_new "%%f" "Solvane Wallpaper %1.bmp"
exit /b 0
rem :remove_if_new FILE NAME removes FILE (in the current folder) when it is "NAME.0123ABCD".
:remove_if_new
set "candidate=%~1"
if /i not "%candidate:~0,-9%"=="%~2" exit /b 0
if not "%candidate:~-9,1%"=="." exit /b 0
set "digits=%candidate:~-8%"
for /f "delims=0123456789ABCDEF" %%d in ("%digits%") do exit /b 0
del /f /q "%candidate%" 2>nul
exit /b 0
