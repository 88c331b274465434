#pragma once
#include <string>

// Registers a document type with the desktop shell, at every start: under
// ${XDG_DATA_HOME:-$HOME/.local/share}, a desktop entry (applications/<program>.desktop) that
// opens a file by passing it on the program's command line, and a MIME type (mime/packages/
// <program>.xml, mime/globs2) for the extension, which is linked to the type only when no other
// type owns it already. Written directly: no MIME database tool is needed.
struct ShellFileType
{
    std::string program;        // desktop entry name, e.g. "orvanta"
    std::string executable;     // full path of the program
    std::string title;          // Name= of the desktop entry
    std::string extension;      // ".ovn"
    std::string fileTypeId;     // "orvanta.Document"
    std::string fileTypeName;   // comment of the MIME type
};

// "application/x-" + the file type id lower-cased with '.' turned to '-'.
std::string MimeTypeFor(const std::string& fileTypeId);
// False when a file could not be written.
bool RegisterShellFileType(const ShellFileType& type);
