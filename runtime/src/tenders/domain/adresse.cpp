/*
 * Cuts an address into host, path and query by narrowing one string view step by step, and reads
 * single values out of a query. It works on the text alone and reports no error: a part that is
 * not found stays empty. The query is handed over undecoded, and decoding happens when a value is
 * looked up.
 */
#include "tenders/domain/adresse.hpp"

namespace orvalin::tenders::domain {

namespace {

bool lettre(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool chiffre_de_l_adresse(char c) { return c >= '0' && c <= '9'; }

std::string en_minuscules(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int hexa(char c) {
  if (chiffre_de_l_adresse(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape counts only when two hex digits follow: "%41" gives "A", while "100%" and "%zz" stay
// as written.
std::string decoder(std::string_view t) {
  std::string s;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      s += ' ';
    } else if (t[i] == '%' && i + 2 < t.size() && hexa(t[i + 1]) >= 0 && hexa(t[i + 2]) >= 0) {
      s += static_cast<char>(hexa(t[i + 1]) * 16 + hexa(t[i + 2]));
      i += 2;
    } else {
      s += t[i];
    }
  }
  return s;
}

}  // namespace

AdresseDecoupee decouper(std::string_view a) {
  AdresseDecoupee d;
  // Scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  if (const std::size_t deux_points = a.find(':'); deux_points != std::string_view::npos && deux_points > 0 &&
                                                   lettre(a[0])) {
    // A character outside the set, like the "/" in "a/b:c", means the colon is not a scheme's, and
    // nothing is removed.
    bool schema = true;
    for (std::size_t i = 1; i < deux_points; ++i)
      if (!lettre(a[i]) && !chiffre_de_l_adresse(a[i]) && a[i] != '+' && a[i] != '-' && a[i] != '.') schema = false;
    if (schema) a.remove_prefix(deux_points + 1);
  }
  if (a.starts_with("//")) {
    a.remove_prefix(2);
    const std::size_t fin = a.find_first_of("/?#");
    std::string_view autorite = a.substr(0, fin);
    a.remove_prefix(fin == std::string_view::npos ? a.size() : fin);
    if (const std::size_t arobase = autorite.rfind('@'); arobase != std::string_view::npos)
      autorite.remove_prefix(arobase + 1);
    // Brackets come before the port test, because an IPv6 host has colons of its own that the port
    // search would cut at.
    if (autorite.starts_with('[')) {
      const std::size_t ferme = autorite.find(']');
      autorite = autorite.substr(1, ferme == std::string_view::npos ? std::string_view::npos : ferme - 1);
    } else if (const std::size_t port = autorite.find(':'); port != std::string_view::npos) {
      autorite = autorite.substr(0, port);
    }
    d.hote = en_minuscules(autorite);
  }
  // The fragment goes first, since a "?" behind "#" belongs to it: "/p#a?b" leaves the path "/p"
  // and no query.
  if (const std::size_t diese = a.find('#'); diese != std::string_view::npos) a = a.substr(0, diese);
  if (const std::size_t q = a.find('?'); q != std::string_view::npos) {
    d.requete = std::string(a.substr(q + 1));
    a = a.substr(0, q);
  }
  d.chemin = std::string(a);
  return d;
}

// Pairs are split before decoding, so an encoded "%26" stays inside its value. An empty value does
// not end the search: "id=&id=7" gives "7" for "id".
std::optional<std::string> valeur_de_requete(std::string_view requete, std::string_view cle) {
  while (!requete.empty()) {
    const std::size_t et = requete.find('&');
    const std::string_view paire = requete.substr(0, et);
    requete.remove_prefix(et == std::string_view::npos ? requete.size() : et + 1);
    const std::size_t egal = paire.find('=');
    if (egal == std::string_view::npos) continue;
    if (decoder(paire.substr(0, egal)) != cle) continue;
    std::string valeur = decoder(paire.substr(egal + 1));
    if (!valeur.empty()) return valeur;
  }
  return std::nullopt;
}

std::string hote_sans_www(std::string_view adresse) {
  // Empty when the address has no "//" part, since the split looks for a host only there.
  std::string h = decouper(adresse).hote;
  if (h.starts_with("www.")) h.erase(0, 4);
  return h;
}

}  // namespace orvalin::tenders::domain
