// veskctl subcommands that work on configuration files without an engine.
#pragma once

// `veskctl config FILE`: loads FILE through the engine's configuration
// reader and prints the settings it holds (passwords only as set/none).
// Messages of the reader go to standard error. Returns 0, or 3 when the file
// cannot be loaded (the engine's exit code for that case).
int RunConfigCommand(const char* path);

// `veskctl scramble`: reads one password line on standard input and prints
// the scrambled line to put into a configuration file under #AUTHINFO,
// #COOKIEPASSNAME, the FTP section or #PLUGIN_PDF_USEPASSWORD. Returns 0, or
// 1 for an empty, too long or non-printable password.
int RunScrambleCommand();
