// veskctl subcommands that work on configuration files without an engine.
#pragma once

// `veskctl config FILE`: loads FILE through the engine's configuration
// reader (current or legacy format) and prints the settings it holds
// (passwords only as set/none). With saveTo (`--save OUT`) it writes the
// loaded settings to OUT in the current format instead, replacing OUT only
// when the whole file was written. Messages go to standard error. Returns 0,
// 3 when FILE cannot be loaded (the engine's exit code for that case), or 1
// when OUT cannot be written.
int RunConfigCommand(const char* path, const char* saveTo);

// `veskctl scramble`: reads one password line on standard input and prints
// the scrambled line to put into a configuration file under #AUTHINFO,
// #COOKIEPASSNAME, the FTP section or #PLUGIN_PDF_USEPASSWORD. Returns 0, or
// 1 for an empty, too long or non-printable password.
int RunScrambleCommand();
