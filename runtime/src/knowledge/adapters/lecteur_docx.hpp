#pragma once
// The text of a Word document (.docx).

#include <filesystem>
#include <string>

namespace orvalin::knowledge::adapters {

// The body paragraphs one per line in document order, then one line per table
// row with its cells joined by " | ". Fails with ArchiveIllisible (the kind of
// failure) or a file-system error.
std::string texte_docx(const std::filesystem::path& chemin);

// The part a package's relationships name as its main document, or `defaut`.
class ArchiveZip;
std::string partie_principale(const ArchiveZip& archive, const std::string& defaut);

}  // namespace orvalin::knowledge::adapters
