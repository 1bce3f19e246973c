// Writer of .vcfg configuration files: g_Config in the current format.
#pragma once

// Writes g_Config to path as a version 7 configuration file: the UTF-8
// byte-order mark, the version line, every setting and section in a fixed
// order, passwords scrambled (never in clear), lines ending with CR LF (the
// converter block with LF). Reading the file back gives the same settings,
// except for the keys that are never written (#APPDATAPATH, the #TVX_ keys,
// #USESRCPATH_TEMPLATE, the #BINSTRINGS keys) and the values written only
// under a condition (a user name without a password, an exact-phrase number
// while exact phrase is off, login-form fields while form login is off, the
// FTP flags while no FTP server is set).
//
// The file is written under a temporary name in path's folder, private to
// its owner (mode 0600), and renamed over path only when every byte was
// written, flushed and closed: a full disk or any write error leaves an old
// file at path as it was. Returns true when path holds the new file; false
// after the reason was logged. Writing also brings two settings into the
// form the file holds: an FTP port of 0 or less becomes 21 when an FTP server
// is set, and a category description is cut at its first '|'.
bool WriteConfigFile(const char* path);
