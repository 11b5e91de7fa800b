#pragma once
// Pointers the model cites, what a conversation really served, and the verdict
// of one value: blue when a cited source reopens and proves it, else orange.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/knowledge.hpp"
#include "provenance/domain/valeurs.hpp"

namespace orvalin::provenance::domain {

// What the model cites: an absolute file path or an http(s) address, the exact
// excerpt and, for a file, its 1-based page.
struct Pointeur {
  std::string piece;
  std::string extrait;
  std::optional<int> page{};
};

struct SourceRouverte {
  std::string piece;
  std::optional<int> page{};  // none for a web page
  std::string extrait;
  std::string empreinte;

  bool operator==(const SourceRouverte&) const = default;
};

struct Verdict {
  std::string etat;   // one of ETATS
  std::string motif;  // why "absent"; empty otherwise
  std::optional<SourceRouverte> source{};

  std::string_view encadre() const;
};

// What one conversation served to the model.
struct SourcesServies {
  std::vector<std::string> pieces;                 // in the order first served, each once
  std::map<std::string, std::string> pages_web;   // address -> the page's text as served, the latest
  std::vector<std::string> demandes;              // the user's requests, in order

  void noter_piece(const std::string& chemin);
  void noter_page_web(const std::string& url, const std::string& texte);
  void noter_demande(const std::string& texte);
};

using knowledge::LecteurDePieces;
// Whether the conversation may read a file (its folder permissions).
using Lisible = std::function<bool(const std::string& chemin)>;

// The first 16 hexadecimal digits of the SHA-256 of the excerpt's normalised form.
std::string empreinte(std::string_view extrait);

// A cited file reopens only when the conversation served it, or when
// `lisible` (the conversation's permissions) lets it read it: a pointer never
// makes the workstation read a file the conversation could not.
Verdict juger(const Valeur& valeur, std::string_view phrase, const std::vector<Pointeur>& pointeurs,
              const SourcesServies& servies, LecteurDePieces& lecteur, const Lisible& lisible = {});

// An identifier or e-mail address that no request typed and no served source holds.
bool identifiant_jamais_lu(const Valeur& valeur, const SourcesServies& servies, LecteurDePieces& lecteur);

}  // namespace orvalin::provenance::domain
