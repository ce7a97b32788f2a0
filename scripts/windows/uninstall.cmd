@echo off
rem Removes what install.cmd made: the logon entry, the scheduled task, solvane.exe, the
rem settings file and the wallpaper bitmap; the images folder and %LOCALAPPDATA%\Solvane go
rem when they are empty. Pictures are never removed.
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

rem The Run value of this user's Solvane: install.cmd has one folder per user, so it is ours.
reg delete "%run_key%" /v Solvane /f >nul 2>nul
if not errorlevel 1 echo Removed the logon entry Solvane.

schtasks /delete /tn Solvane /f >nul 2>nul
if not errorlevel 1 echo Removed the scheduled task Solvane.

if not exist "%folder%\" (
  echo No Solvane folder at %folder%.
  exit /b 0
)
call :remove "%program%"
if exist "%program%" (
  echo error: cannot remove "%program%": is Solvane running just now? Try again. 1>&2
  exit /b 1
)
call :remove "%folder%\Solvane.ini"
call :remove "%folder%\Solvane Wallpaper.bmp"
rem New files a run left behind when it was stopped half-way.
del /q "%folder%\Solvane.ini.*" "%folder%\Solvane Wallpaper.bmp.*" 2>nul
rd "%folder%\images" 2>nul
rd "%folder%" 2>nul
if exist "%folder%\" (
  echo Kept %folder%: your pictures or other files are in it.
) else (
  echo Removed %folder%.
)
exit /b 0

:remove
if not exist "%~1" exit /b 0
del /f /q "%~1" 2>nul
if not exist "%~1" echo Removed %~1
exit /b 0
