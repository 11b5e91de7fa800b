// Address guard, secrets in an address, HTTPS, hosts and domains, official
// pages, robots.txt (RFC 9309). Addresses are split by libcurl's URL parser (the transport's own);
// IP literals are read by inet_pton.

#include <arpa/inet.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <variant>

#include <libxml/uri.h>

#include "kernel/kernel.hpp"
#include "reseau/reseau.hpp"
#include "tools/domain/texte_de_fichier.hpp"
#include "tools/domain/web.hpp"

namespace orvalin::tools::domain {

namespace {

namespace curl = reseau::libcurl;

// One parsed address. libcurl normalises numeric IPv4 hosts as it parses
// (« 127.1 », « 2130706433 », « 0x7f000001 » and the octal forms all become
// « 127.0.0.1 »), so the forms a browser would read as numbers are judged as
// the address they denote.
class Adresse {
 public:
  explicit Adresse(std::string_view url) : u_(curl::url(), &curl::url_cleanup) {
    if (!u_) return;  // the module could not be loaded: nothing can be split
    const std::string texte(url);
    ok_ = curl::url_set(u_.get(), CURLUPART_URL, texte.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  }
  bool ok() const { return ok_; }
  // The part as written (not decoded), or nothing when the address has none.
  std::optional<std::string> partie(CURLUPart p) const {
    char* valeur = nullptr;
    if (curl::url_get(u_.get(), p, &valeur, 0) != CURLUE_OK || valeur == nullptr) return std::nullopt;
    std::string s(valeur);
    curl::free(valeur);
    return s;
  }
  void changer(CURLUPart p, const char* valeur) { curl::url_set(u_.get(), p, valeur, CURLU_NON_SUPPORT_SCHEME); }

 private:
  std::unique_ptr<CURLU, void (*)(CURLU*)> u_;
  bool ok_ = false;
};

using kernel::minuscules;

bool finit_par(std::string_view s, std::string_view fin) { return s.size() >= fin.size() && s.ends_with(fin); }

// The host of a parsed address, lower case, without brackets nor the final
// dot of a fully qualified name (« printer.local. » is « printer.local »).
std::string hote_de(const Adresse& a) {
  std::string h = minuscules(a.partie(CURLUPART_HOST).value_or(""));
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (!h.empty() && h.back() == '.') h.pop_back();
  return h;
}

// --- IANA special-purpose registries --------------------------------------------

struct PlageV4 {
  std::uint32_t reseau;
  int longueur;
  bool globale;  // an exception inside a wider range that is not global
};

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return (a << 24) | (b << 16) | (c << 8) | d; }

constexpr std::array<PlageV4, 18> PLAGES_V4{{
    {v4(0, 0, 0, 0), 8, false},          {v4(10, 0, 0, 0), 8, false},      {v4(100, 64, 0, 0), 10, false},
    {v4(127, 0, 0, 0), 8, false},        {v4(169, 254, 0, 0), 16, false},  {v4(172, 16, 0, 0), 12, false},
    {v4(192, 0, 0, 0), 24, false},       {v4(192, 0, 0, 9), 32, true},     {v4(192, 0, 0, 10), 32, true},
    {v4(192, 0, 2, 0), 24, false},       {v4(192, 88, 99, 0), 24, false},  {v4(192, 168, 0, 0), 16, false},
    {v4(198, 18, 0, 0), 15, false},      {v4(198, 51, 100, 0), 24, false}, {v4(203, 0, 113, 0), 24, false},
    {v4(224, 0, 0, 0), 4, false},  // multicast
    {v4(240, 0, 0, 0), 4, false},        {v4(255, 255, 255, 255), 32, false},
}};

bool interne_v4(std::uint32_t ip) {
  int meilleure = -1;
  bool globale = true;
  for (const auto& p : PLAGES_V4) {
    const std::uint32_t masque = p.longueur == 0 ? 0 : ~std::uint32_t{0} << (32 - p.longueur);
    if ((ip & masque) == p.reseau && p.longueur > meilleure) {
      meilleure = p.longueur;
      globale = p.globale;
    }
  }
  return !globale;
}

struct PlageV6 {
  std::string_view reseau;
  int longueur;
  bool globale;
};

constexpr std::array<PlageV6, 20> PLAGES_V6{{
    // The unspecified and loopback addresses, and the deprecated IPv4-compatible
    // form (« ::10.0.0.1 »), which some stacks still route to the IPv4 address.
    {"::", 96, false},
    {"::ffff:0:0", 96, false},  // IPv4-mapped
    {"64:ff9b:1::", 48, false},  // local-use NAT64
    {"100::", 64, false},        // discard-only
    {"2001::", 23, false},       // IETF protocol assignments, but for the global ones below
    {"2001:1::1", 128, true},
    {"2001:1::2", 128, true},
    {"2001:1::3", 128, true},
    {"2001:3::", 32, true},
    {"2001:4:112::", 48, true},
    {"2001:20::", 28, true},
    {"2001:30::", 28, true},
    {"2001:db8::", 32, false},  // documentation
    {"2002::", 16, false},      // 6to4: it carries any IPv4 address, private ones too
    {"3fff::", 20, false},      // documentation
    {"5f00::", 16, false},      // segment routing
    {"fc00::", 7, false},       // unique local
    {"fe80::", 10, false},      // link-local
    {"fec0::", 10, false},      // site-local (deprecated)
    {"ff00::", 8, false},       // multicast
}};

using OctetsV6 = std::array<unsigned char, 16>;

OctetsV6 octets_v6(std::string_view texte) {
  OctetsV6 o{};
  const std::string s(texte);
  inet_pton(AF_INET6, s.c_str(), o.data());
  return o;
}

bool sous(const OctetsV6& ip, const OctetsV6& reseau, int longueur) {
  for (int i = 0; i < longueur; ++i) {
    const int octet = i / 8;
    const int bit = 7 - i % 8;
    if (((ip[octet] >> bit) & 1) != ((reseau[octet] >> bit) & 1)) return false;
  }
  return true;
}

bool interne_v6(const OctetsV6& ip) {
  static const auto nat64 = octets_v6("64:ff9b::");
  if (sous(ip, nat64, 96)) return interne_v4(v4(ip[12], ip[13], ip[14], ip[15]));
  static const auto plages = [] {
    std::vector<std::pair<OctetsV6, const PlageV6*>> v;
    for (const auto& p : PLAGES_V6) v.emplace_back(octets_v6(p.reseau), &p);
    return v;
  }();
  int meilleure = -1;
  bool globale = true;
  for (const auto& [reseau, p] : plages)
    if (p->longueur > meilleure && sous(ip, reseau, p->longueur)) {
      meilleure = p->longueur;
      globale = p->globale;
    }
  return !globale;
}

// An IP literal (dotted IPv4 or IPv6, zone index ignored), read.
std::optional<std::variant<std::uint32_t, OctetsV6>> ip_litterale(std::string_view texte) {
  std::string s(texte.substr(0, texte.find('%')));
  unsigned char o[16];
  if (inet_pton(AF_INET, s.c_str(), o) == 1) return v4(o[0], o[1], o[2], o[3]);
  if (inet_pton(AF_INET6, s.c_str(), o) == 1) {
    OctetsV6 v6;
    std::memcpy(v6.data(), o, 16);
    return v6;
  }
  return std::nullopt;
}

bool interne(const std::variant<std::uint32_t, OctetsV6>& ip) {
  if (const auto* a = std::get_if<std::uint32_t>(&ip)) return interne_v4(*a);
  return interne_v6(std::get<OctetsV6>(ip));
}

// A host written as one whole number (decimal without a leading zero, or
// hexadecimal after « 0x ») of at most 32 bits, written dotted.
std::optional<std::string> forme_entiere(std::string_view h) {
  int base = 10;
  std::string_view chiffres = h;
  if (h.starts_with("0x")) {
    base = 16;
    chiffres = h.substr(2);
  } else if (h.size() > 1 && h.front() == '0') {
    return std::nullopt;
  }
  if (chiffres.empty() || chiffres.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : chiffres) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) return std::nullopt;
    n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (n > 0xFFFFFFFFull) return std::nullopt;
  const auto ip = static_cast<std::uint32_t>(n);
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." + std::to_string((ip >> 8) & 0xFF) +
         "." + std::to_string(ip & 0xFF);
}

bool nom_local(std::string_view h) {
  return h == "localhost" || finit_par(h, ".localhost") || finit_par(h, ".local") || finit_par(h, ".internal");
}

const commun::Motif& nom_secret() {
  static const commun::Motif m(
      "(?i)^(?:.*[_-])?(?:key|apikey|token|secret|password|passwd|pwd|auth|authorization|signature|sig|session|sid|"
      "credential|credentials|jwt|bearer)$");
  return m;
}

// A query field's name decoded as a form decodes it (« + » a space, percent escapes).
std::string nom_de_champ(std::string_view brut) {
  std::string s(brut);
  for (char& c : s)
    if (c == '+') c = ' ';
  if (s.empty()) return s;
  char* decode = xmlURIUnescapeString(s.data(), static_cast<int>(s.size()), nullptr);
  if (decode == nullptr) throw std::bad_alloc();
  std::string nom(decode);
  xmlFree(decode);
  // Read as UTF-8 with replacement: an invalid byte must not hide a name from the pattern.
  return commun::decoder_utf8(nom);
}

// --- robots.txt -----------------------------------------------------------------


std::string_view rogner_la_ligne(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\f\v");
  if (debut == std::string_view::npos) return {};
  return s.substr(debut, s.find_last_not_of(" \t\r\f\v") - debut + 1);
}

struct Groupe {
  std::vector<std::string> agents;
  std::vector<RegleRobots> regles;
};

// Whether `motif` matches `chemin` from its start: "*" any run of characters,
// a final "$" the end of the path, every other character itself.
bool correspond(std::string_view motif, std::string_view chemin) {
  bool ancre = false;
  if (motif.ends_with('$')) {
    ancre = true;
    motif.remove_suffix(1);
  }
  std::size_t m = 0, c = 0;
  std::size_t etoile = std::string_view::npos, reprise = 0;
  // Greedy wildcard match with one step of backtracking to the last "*".
  while (c < chemin.size()) {
    if (m < motif.size() && motif[m] == '*') {
      etoile = m++;
      reprise = c;
    } else if (m < motif.size() && motif[m] == chemin[c]) {
      ++m;
      ++c;
    } else if (m == motif.size() && !ancre) {
      return true;  // the pattern is a prefix of the path
    } else if (etoile != std::string_view::npos) {
      m = etoile + 1;
      c = ++reprise;
    } else {
      return false;
    }
  }
  while (m < motif.size() && motif[m] == '*') ++m;
  return m == motif.size();
}

}  // namespace

bool _ip_interne(std::string_view ip) {
  const auto lue = ip_litterale(ip);
  return lue && interne(*lue);
}

std::vector<std::string> adresses_sures(std::string_view url, const Resoudre& resoudre) {
  const Adresse a(url);
  if (!a.ok()) return {};
  const std::string schema = minuscules(a.partie(CURLUPART_SCHEME).value_or(""));
  if (schema != "http" && schema != "https") return {};
  const std::string h = hote_de(a);
  if (h.empty() || nom_local(h)) return {};
  if (auto dotted = forme_entiere(h)) {
    if (_ip_interne(*dotted)) return {};
    return {*dotted};
  }
  if (const auto ip = ip_litterale(h)) {
    if (interne(*ip)) return {};
    return {h};
  }
  std::vector<std::string> ips = resoudre ? resoudre(h) : std::vector<std::string>{};
  if (ips.empty()) return {};
  for (const auto& ip : ips)
    if (_ip_interne(ip)) return {};
  return ips;
}

bool adresse_sure(std::string_view url, const Resoudre& resoudre) { return !adresses_sures(url, resoudre).empty(); }

bool url_a_secret(std::string_view url) {
  const Adresse a(url);
  if (!a.ok()) return true;
  if (a.partie(CURLUPART_USER) || a.partie(CURLUPART_PASSWORD)) return true;
  const std::string requete = a.partie(CURLUPART_QUERY).value_or("");
  std::size_t debut = 0;
  while (debut <= requete.size()) {
    const std::size_t fin = std::min(requete.find('&', debut), requete.size());
    const std::string_view champ = std::string_view(requete).substr(debut, fin - debut);
    const std::string nom = nom_de_champ(champ.substr(0, champ.find('=')));
    if (!nom.empty() && nom_secret().trouve_dans(nom)) return true;
    debut = fin + 1;
  }
  return false;
}

std::string en_https(std::string_view url) {
  Adresse a(url);
  if (!a.ok() || minuscules(a.partie(CURLUPART_SCHEME).value_or("")) != "http") return std::string(url);
  // Only the scheme changes: the rest stays as written when it opens the text.
  if (url.size() >= 5 && minuscules(url.substr(0, 5)) == "http:") return "https" + std::string(url.substr(4));
  a.changer(CURLUPART_SCHEME, "https");
  return a.partie(CURLUPART_URL).value_or(std::string(url));
}

std::string hote(std::string_view url) {
  const Adresse a(url);
  return a.ok() ? hote_de(a) : std::string();
}

bool hote_dans(std::string_view url, const std::vector<std::string>& domaines) {
  const std::string h = hote(url);
  if (h.empty()) return false;
  for (const auto& d : domaines) {
    std::string domaine = minuscules(d);
    domaine.erase(0, domaine.find_first_not_of('.'));
    if (!domaine.empty() && domaine.back() == '.') domaine.pop_back();
    // An empty entry names no domain (else every host ending in "." would be under it).
    if (domaine.empty()) continue;
    if (h == domaine || finit_par(h, "." + domaine)) return true;
  }
  return false;
}

bool adresse_permise(std::string_view url, const std::vector<std::string>& permis,
                     const std::vector<std::string>& exclus) {
  if (!permis.empty() && !hote_dans(url, permis)) return false;
  if (!exclus.empty() && hote_dans(url, exclus)) return false;
  return true;
}

std::string _dernier_segment(std::string_view url) {
  if (url.empty()) return {};
  const Adresse a(url);
  if (!a.ok()) return {};
  std::string chemin = a.partie(CURLUPART_PATH).value_or("");
  while (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
  return chemin.substr(chemin.rfind('/') == std::string::npos ? 0 : chemin.rfind('/') + 1);
}

// The host comes from the address's parser, not from the text up to the first
// "/": « https://evil.example?.gouv.fr » is not on an official domain.
bool officielle(std::string_view url, const std::vector<std::string>& officiels) { return hote_dans(url, officiels); }

RobotsTxt RobotsTxt::lire(std::string_view texte, std::string_view agent) {
  std::vector<Groupe> groupes;
  Groupe courant;
  bool agent_vu = false;
  auto fermer = [&] {
    if (!courant.agents.empty() || !courant.regles.empty()) groupes.push_back(std::move(courant));
    courant = Groupe{};
  };
  for (std::string_view ligne : textes_des_lignes(texte)) {
    ligne = rogner_la_ligne(ligne.substr(0, ligne.find('#')));
    const auto deux_points = ligne.find(':');
    if (deux_points == std::string_view::npos) continue;
    const std::string cle = minuscules(rogner_la_ligne(ligne.substr(0, deux_points)));
    const std::string_view valeur = rogner_la_ligne(ligne.substr(deux_points + 1));
    if (cle == "user-agent") {
      if (!courant.regles.empty()) fermer();
      courant.agents.push_back(minuscules(valeur));
      agent_vu = true;
    } else if ((cle == "allow" || cle == "disallow") && agent_vu && !valeur.empty()) {
      courant.regles.push_back({cle == "allow", std::string(valeur)});
    }
  }
  fermer();
  auto choisir = [&](std::string_view nom) {
    std::vector<RegleRobots> regles;
    bool trouve = false;
    for (const auto& g : groupes)
      if (std::find(g.agents.begin(), g.agents.end(), nom) != g.agents.end()) {
        trouve = true;
        regles.insert(regles.end(), g.regles.begin(), g.regles.end());
      }
    return std::make_pair(trouve, regles);
  };
  auto [pour_l_agent, regles] = choisir(minuscules(agent));
  if (!pour_l_agent) regles = choisir("*").second;
  return RobotsTxt{std::move(regles)};
}

bool RobotsTxt::permet(std::string_view url) const {
  if (regles.empty()) return true;
  const Adresse a(url);
  // An address that cannot be split cannot be read either: no rule can allow it.
  if (!a.ok()) return false;
  std::string chemin = a.partie(CURLUPART_PATH).value_or("/");
  if (chemin.empty()) chemin = "/";
  if (const auto requete = a.partie(CURLUPART_QUERY)) chemin += "?" + *requete;
  const RegleRobots* decisive = nullptr;
  for (const auto& r : regles) {
    if (!correspond(r.motif, chemin)) continue;
    if (decisive == nullptr || r.motif.size() > decisive->motif.size() ||
        (r.motif.size() == decisive->motif.size() && r.permise && !decisive->permise))
      decisive = &r;
  }
  return decisive == nullptr || decisive->permise;
}


}  // namespace orvalin::tools::domain
