@echo off
rem Installs Solvane for the user running it: solvane.exe (with libheif.dll and libde265.dll,
rem for HEIF and AVIF pictures) into %LOCALAPPDATA%\Solvane with an images folder beside it,
rem started at each logon (the user's Run key). With /every N it also runs every N minutes (a
rem task of the user's in Task Scheduler). A first run writes the settings file when there is no
rem picture yet, so installing never changes the wallpaper.
rem A user or folder name may hold & ^ % ( ) or !, which cmd reads as its own: every path
rem stands inside double quotes wherever cmd reads it, also where it is shown; where a command
rem needs quotes inside its argument, the path comes in by delayed expansion, after cmd has read
rem the command.
setlocal EnableExtensions DisableDelayedExpansion
set "source=%~dp0solvane.exe"
set "every="

:arguments
if "%~1"=="" goto arguments_done
if /i "%~1"=="/every" goto every_argument
if "%~1"=="/?" goto usage
if /i "%~1"=="/help" goto usage
echo error: unknown argument: %1 1>&2
goto usage_error
:every_argument
set "every=%~2"
shift
shift
if not defined every goto every_error
rem Whole minutes from 1 to 1439, as schtasks takes them: digits only, leading zeros fine.
for /f "delims=0123456789" %%c in ("%every%") do goto every_error
:every_zeros
if not "%every:~0,1%"=="0" goto every_digits
set "every=%every:~1%"
if defined every goto every_zeros
goto every_error
:every_digits
rem Without its leading zeros, which set /a would read as octal; at most four digits.
if not "%every:~4%"=="" goto every_error
set /a minutes=every 2>nul
if errorlevel 1 goto every_error
if %minutes% gtr 1439 goto every_error
set "every=%minutes%"
goto arguments

:arguments_done
if not exist "%source%" (
  echo error: no solvane.exe beside install.cmd 1>&2
  exit /b 1
)
if not defined LOCALAPPDATA (
  echo error: LOCALAPPDATA is not set: no folder of yours to install into 1>&2
  exit /b 1
)
set "folder=%LOCALAPPDATA%\Solvane"
set "program=%LOCALAPPDATA%\Solvane\solvane.exe"
set "images=%LOCALAPPDATA%\Solvane\images"
set "ini=%LOCALAPPDATA%\Solvane\Solvane.ini"
set "run_key=HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

if not exist "%folder%\" mkdir "%folder%" 2>nul
if not exist "%folder%\" (
  echo error: cannot make the folder "%folder%" 1>&2
  exit /b 1
)
if exist "%images%\" goto images_done
if exist "%images%" (
  echo error: "%images%" exists and is not a folder 1>&2
  exit /b 1
)
mkdir "%images%" 2>nul
if not exist "%images%\" (
  echo error: cannot make the folder "%images%" 1>&2
  exit /b 1
)
:images_done

rem A running copy cannot be replaced: it ends within moments, so a second try may pass.
copy /y /b "%source%" "%program%" >nul 2>nul
if errorlevel 1 (
  echo error: cannot write "%program%": is Solvane running just now? Try again. 1>&2
  exit /b 1
)
rem The libraries of HEIF and AVIF pictures beside it, where they came beside install.cmd.
if not exist "%~dp0libheif.dll" goto libraries_done
copy /y /b "%~dp0libheif.dll" "%folder%\libheif.dll" >nul 2>nul
if errorlevel 1 goto libraries_refused
copy /y /b "%~dp0libde265.dll" "%folder%\libde265.dll" >nul 2>nul
if errorlevel 1 goto libraries_refused
goto libraries_done
:libraries_refused
echo error: cannot write libheif.dll and libde265.dll into "%folder%": is Solvane running just 1>&2
echo now? Try again. 1>&2
exit /b 1
:libraries_done

rem The Run value holds the quoted path, as Windows' own entries do.
setlocal EnableDelayedExpansion
reg add "%run_key%" /v Solvane /t REG_SZ /d "\"!program!\"" /f >nul
endlocal & set "answer=%errorlevel%"
if not "%answer%"=="0" (
  echo error: cannot register Solvane in "%run_key%" 1>&2
  exit /b 1
)

rem A refused task leaves the logon start alone: the user is told and keeps that.
set "schedule=none"
if not defined every goto schedule_done
setlocal EnableDelayedExpansion
schtasks /create /tn Solvane /sc minute /mo %every% /tr "\"!program!\"" /f >nul 2>nul
endlocal & set "answer=%errorlevel%"
if "%answer%"=="0" goto scheduled
echo warning: Task Scheduler refused the task "Solvane" every %every% minutes: Solvane 1>&2
echo starts at each logon only. 1>&2
set "schedule=none: Task Scheduler refused the task"
goto schedule_done
:scheduled
set "schedule=every %every% minutes, the task Solvane in Task Scheduler"
:schedule_done

set "first_run=kept"
if exist "%ini%" goto first_run_done
set "first_run=not there yet: the first run at logon writes it"
if exist "%images%\*.bmp" goto first_run_done
if exist "%images%\*.jpg" goto first_run_done
if exist "%images%\*.jpeg" goto first_run_done
start "" /wait "%program%"
if errorlevel 1 (
  echo error: the installed program failed on its first run 1>&2
  exit /b 1
)
set "first_run=written with the defaults by a first run"
:first_run_done

echo Installed Solvane for "%USERNAME%":
echo   program    "%program%"
echo   pictures   "%images%"
echo   settings   "%ini%" (%first_run%)
echo   at logon   %run_key%, value Solvane
echo   scheduled  %schedule%
echo.
echo Next steps:
echo   1. Put .bmp, .jpg or .jpeg pictures into "%images%"
echo   2. Set Apply=1 in Solvane.ini to see the new wallpaper at once, not only at the
echo      next logon.
echo To remove it: uninstall.cmd
exit /b 0

:usage
echo Usage: install.cmd [/every N]
echo.
echo Installs Solvane for you into %%LOCALAPPDATA%%\Solvane, with an images folder beside it,
echo and starts it at each logon. Your pictures, the settings file and the wallpaper bitmap
echo are kept on a re-install.
echo.
echo   /every N  also change the wallpaper every N minutes (1 to 1439), through Task Scheduler
exit /b 0
:every_error
echo error: /every takes a number of minutes from 1 to 1439 1>&2
:usage_error
echo Usage: install.cmd [/every N] 1>&2
exit /b 2
