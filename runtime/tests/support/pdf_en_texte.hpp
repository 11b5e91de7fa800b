#pragma once
// PDFs written as text, object by object, for the tests and benchmarks that
// need what Cairo never writes: font descriptor flags, nested forms, pages by
// the ten thousand sharing one content stream.

#include <cstdio>
#include <string>
#include <vector>

namespace orvalin::tests {

// A stream object of `contenu` with the entries of `dictionnaire` and its length.
inline std::string flux(const std::string& dictionnaire, const std::string& contenu) {
  return "<< " + dictionnaire + " /Length " + std::to_string(contenu.size()) + " >>\nstream\n" + contenu +
         "\nendstream";
}

// A PDF of the given objects (the first is the catalogue), numbered from 1,
// with its cross-reference table.
inline std::string pdf_ecrit(const std::vector<std::string>& objets) {
  std::string octets = "%PDF-1.7\n";
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < objets.size(); ++i) {
    positions.push_back(octets.size());
    octets += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  const std::size_t xref = octets.size();
  octets += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto p : positions) {
    char ligne[32];
    std::snprintf(ligne, sizeof ligne, "%010zu 00000 n \n", p);
    octets += ligne;
  }
  octets += "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            std::to_string(xref) + "\n%%EOF\n";
  return octets;
}

// `pages` A4 pages that all play the one content stream `contenu`, with the
// font /F1 (Helvetica) in their resources.
inline std::string pages_partagees(int pages, const std::string& contenu) {
  std::vector<std::string> objets{"<< /Type /Catalog /Pages 2 0 R >>", "", flux("", contenu),
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string enfants;
  for (int i = 0; i < pages; ++i) {
    enfants += std::to_string(5 + i) + " 0 R ";
    objets.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 3 0 R >>");
  }
  objets[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + enfants + "] >>";
  return pdf_ecrit(objets);
}

}  // namespace orvalin::tests
