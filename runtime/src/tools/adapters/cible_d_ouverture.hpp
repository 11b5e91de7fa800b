#pragma once
// What a click on a file that a run produced may open: the file itself, or its
// folder when opening the file would run code.

#include <array>
#include <string>
#include <string_view>

namespace orvalin::tools::adapters {

// Without dots, in lower case: the attachment kinds that common mail software
// blocks, and the Office formats that carry macros.
inline constexpr std::array<std::string_view, 130> EXTENSIONS_EXECUTABLES{
    "ade", "adp", "app", "application", "appref-ms", "asp", "aspx", "asx", "bas", "bat", "bgi",
    "cab", "cer", "chm", "cmd", "cnt", "com", "cpl", "crt", "csh", "der", "diagcab",
    "docm", "dotm", "exe", "fxp", "gadget", "grp", "hlp", "hpj", "hta", "htc", "inf",
    "ins", "isp", "its", "jar", "jnlp", "js", "jse", "ksh", "lnk", "mad", "maf",
    "mag", "mam", "maq", "mar", "mas", "mat", "mau", "mav", "maw", "mcf", "mda",
    "mdb", "mde", "mdt", "mdw", "mdz", "msc", "msh", "msh1", "msh1xml", "msh2", "msh2xml",
    "mshxml", "msi", "msp", "mst", "msu", "ops", "osd", "pcd", "pif", "pl", "plg",
    "potm", "ppam", "ppsm", "pptm", "prf", "prg", "printerexport", "ps1", "ps1xml", "ps2", "ps2xml",
    "psc1", "psc2", "psd1", "psdm1", "pst", "py", "pyc", "pyo", "pyw", "pyz", "pyzw",
    "reg", "scf", "scr", "sct", "shb", "shs", "sldm", "theme", "tmp", "url", "vb",
    "vbe", "vbp", "vbs", "vhd", "vhdx", "vsmacros", "vsw", "webpnp", "website", "ws", "wsb",
    "wsc", "wsf", "wsh", "xbap", "xlam", "xll", "xlsm", "xltm", "xnk"};

// The path itself, or the path without its last component when that component
// has no extension (a name that only begins with a dot has none), when its
// extension is one of EXTENSIONS_EXECUTABLES, or when the desktop here would
// run it (a launcher, a shell script, an installer, the execute bit).
std::string cible_d_ouverture(const std::string& chemin);

}  // namespace orvalin::tools::adapters
