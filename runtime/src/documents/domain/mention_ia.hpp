#pragma once
// The mention that a document was written with AI help, visible on its pages
// and readable by machines in its properties (EU regulation 2024/1689,
// article 50). The French texts; renderers take them in the deliverable's
// language from the language tables.

#include <string_view>

namespace orvalin::documents::domain {

// Foot of the first page of a PDF of two pages or more.
inline constexpr std::string_view MENTION_IA_COURTE =
    "Document rédigé avec l'aide d'une intelligence artificielle (Orvalin).";
// Foot of the last page (the only mention of a one-page PDF), the PDF's subject,
// the DOCX's comments property and its closing paragraph.
inline constexpr std::string_view MENTION_IA =
    "Mention de transparence : ce document a été rédigé avec l'aide d'une intelligence artificielle "
    "(Orvalin) ; son contenu est à relire avant diffusion. Règlement (UE) 2024/1689 sur l'intelligence "
    "artificielle.";
// Keywords of the PDF and of the DOCX.
inline constexpr std::string_view MOTS_CLES_IA =
    "IA, intelligence artificielle, contenu généré par IA, AI Act, Orvalin";

}  // namespace orvalin::documents::domain
