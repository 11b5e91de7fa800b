/*
 * Reads an Outlook item, which is a compound file of named streams and sub-storages, into a
 * Courriel. Fixed-size values come from a storage's property stream, while texts and binary values
 * each have a stream named after their identifier and type. The root is opened twice as a
 * Stockage: first to learn the code page, then to read texts with it. Recipients and attachments
 * are sub-storages read the same way. A file that cannot be opened or has no root property stream
 * is refused; missing fields simply stay empty.
 */
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "commun/commun.hpp"
#include "mail/modules/courriel/courriel.hpp"
#include "mail/domain/unicode.hpp"

namespace orvalin::mail::modules {

namespace {

// Matched against the low 16 bits of a property tag, the second half of a Proprietes key.
constexpr uint16_t TYPE_ENTIER = 0x0003;
constexpr uint16_t TYPE_DATE = 0x0040;

constexpr const char* FLUX_DES_PROPRIETES = "__properties_version1.0";
constexpr std::string_view PREFIXE_DESTINATAIRE = "__recip_version1.0_#";
constexpr std::string_view PREFIXE_PIECE = "__attach_version1.0_#";

// libgsf reports damaged compound files through GLib's log, on standard error
// by default: they belong in the product's log, at debug level.
void vers_le_journal(const gchar* domaine, GLogLevelFlags, const gchar* message, gpointer) {
  commun::journal("orvalin.mail")->debug("{} : {}", domaine ? domaine : "glib", message ? message : "");
}

void initialiser_gsf() {
  static std::once_flag fait;
  std::call_once(fait, [] {
    gsf_init();
    // The mask includes the fatal and recursion flags, so messages carrying them reach the journal
    // too.
    for (const char* domaine : {"libgsf", "libgsf:msole"})
      g_log_set_handler(domaine, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                        vers_le_journal, nullptr);
  });
}

// As a rule for RefGsf, wrap pointers that carry their own reference.
struct DerefGsf {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using RefGsf = std::unique_ptr<T, DerefGsf>;

std::string refus(const std::string& motif) {
  return motif + " ; recours : " + std::string(domain::RECOURS);
}

// Returns nullopt when the stream is missing or unreadable, and an empty string when it exists
// with no bytes.
std::optional<std::string> lire_flux(GsfInfile* stockage, const std::string& nom) {
  RefGsf<GsfInput> flux(gsf_infile_child_by_name(stockage, nom.c_str()));
  if (!flux) return std::nullopt;
  // A sub-storage of that name is no stream.
  if (GSF_IS_INFILE(flux.get()) && gsf_infile_num_children(GSF_INFILE(flux.get())) >= 0) return std::nullopt;
  const gsf_off_t taille = gsf_input_size(flux.get());
  if (taille < 0) return std::nullopt;
  std::string octets(static_cast<std::size_t>(taille), '\0');
  if (taille > 0 && !gsf_input_read(flux.get(), static_cast<size_t>(taille), reinterpret_cast<guint8*>(octets.data())))
    return std::nullopt;
  return octets;
}

// Reads n bytes, lowest first: 34 12 gives 0x1234. The caller must make sure that i + n stays
// within the string.
uint64_t petit_boutiste(const std::string& o, std::size_t i, int n) {
  uint64_t v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(o[i + static_cast<std::size_t>(k)]);
  return v;
}

// The fixed-size values of one property stream, by (identifier, type).
using Proprietes = std::map<std::pair<uint16_t, uint16_t>, uint64_t>;

// Skips entete bytes, then reads records made of a 4-byte tag, 4 bytes left unread and an 8-byte
// value. With a header of 32, a stream of 48 to 63 bytes holds one record. A stream shorter than
// its header gives an empty map, and a repeated tag keeps its last value.
Proprietes lire_proprietes(const std::string& flux, std::size_t entete) {
  Proprietes p;
  // Only whole 16-byte records count: a cut-short tail is left out.
  for (std::size_t i = entete; i + 16 <= flux.size(); i += 16) {
    // The identifier is the high half, the type the low half: bytes 03 00 FD 3F give 0x3FFD0003,
    // so identifier 0x3FFD and type 0x0003.
    const auto etiquette = static_cast<uint32_t>(petit_boutiste(flux, i, 4));
    p[{static_cast<uint16_t>(etiquette >> 16), static_cast<uint16_t>(etiquette & 0xFFFF)}] =
        petit_boutiste(flux, i + 8, 8);
  }
  return p;
}

std::optional<uint64_t> valeur(const Proprietes& p, uint16_t id, uint16_t type) {
  const auto it = p.find({id, type});
  return it == p.end() ? std::nullopt : std::optional<uint64_t>(it->second);
}

// For example 0x0037 with "001F" gives "__substg1.0_0037001F". The digits are upper case and
// padded to four.
std::string nom_de_flux(uint16_t id, const char* type) {
  char nom[40];
  std::snprintf(nom, sizeof nom, "__substg1.0_%04X%s", id, type);
  return nom;
}

// The ICU decoder for a Windows code page number, when one exists.
std::optional<std::string> decoder_de_page(uint32_t page) {
  switch (page) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 20127: return "US-ASCII";
    default: break;
  }
  // These pages are numbered in a row: 28591 gives ISO-8859-1 and 28605 gives ISO-8859-15.
  if (page >= 28591 && page <= 28605) return "ISO-8859-" + std::to_string(page - 28590);
  // The decoder is called just to learn whether ICU opens the name; the first spelling it accepts
  // is kept.
  for (const std::string& nom : {"windows-" + std::to_string(page), "cp" + std::to_string(page),
                                "ibm-" + std::to_string(page)})
    if (domain::decoder("", nom)) return nom;
  return std::nullopt;
}

// Trailing NULs and surrounding blanks never belong to a value.
std::string propre(std::string texte) {
  while (!texte.empty() && texte.back() == '\0') texte.pop_back();
  return domain::sans_blancs_autour(texte);
}

// View of one storage: its fixed-size values are read at construction, its texts and binary
// streams on request. It borrows the storage, which must outlive it.
class Stockage {
 public:
  // The header length depends on the storage: 32 for the root, 8 for a recipient or an attachment.
  // Without a property stream the map stays empty and lookups find nothing.
  Stockage(GsfInfile* s, std::size_t entete, std::string jeu) : s_(s), jeu_(std::move(jeu)) {
    if (auto flux = lire_flux(s, FLUX_DES_PROPRIETES)) proprietes_ = lire_proprietes(*flux, entete);
  }

  const Proprietes& proprietes() const { return proprietes_; }

  std::string texte(uint16_t id) const {
    // The UTF-16 form comes first because it does not depend on the code page.
    if (auto o = lire_flux(s_, nom_de_flux(id, "001F")))
      return propre(domain::decoder(*o, "UTF-16LE").value_or(std::string()));
    // The 8-bit form is decoded with jeu, or repaired as UTF-8 if ICU has no such converter.
    if (auto o = lire_flux(s_, nom_de_flux(id, "001E")))
      return propre(domain::decoder(*o, jeu_).value_or(domain::utf8_repare(*o)));
    // Missing and empty look the same, which is why callers test for an empty string before trying
    // another property.
    return {};
  }

  std::optional<std::string> octets(uint16_t id) const { return lire_flux(s_, nom_de_flux(id, "0102")); }

 private:
  GsfInfile* s_;
  std::string jeu_;
  Proprietes proprietes_;
};

bool a_une_arobase(const std::string& s) { return s.find('@') != std::string::npos; }

// Gives "name <address>" when both are known and differ. If they are equal apart from case, the
// address stands alone, so it is not shown twice.
std::string personne(const std::string& nom, const std::string& adresse) {
  if (!nom.empty() && !adresse.empty())
    return domain::egaux_sans_casse(nom, adresse) ? adresse : nom + " <" + adresse + ">";
  return nom.empty() ? adresse : nom;
}

// The root's sub-storages whose names begin with `prefixe`, in name order.
std::vector<std::pair<std::string, RefGsf<GsfInfile>>> sous_stockages(GsfInfile* racine, std::string_view prefixe) {
  std::vector<std::pair<std::string, RefGsf<GsfInfile>>> trouves;
  const int n = gsf_infile_num_children(racine);
  for (int i = 0; i < n; ++i) {
    const char* nom = gsf_infile_name_by_index(racine, i);
    if (!nom || std::string_view(nom).substr(0, prefixe.size()) != prefixe) continue;
    GsfInput* enfant = gsf_infile_child_by_index(racine, i);
    if (!enfant) continue;
    if (!GSF_IS_INFILE(enfant)) {
      // The child came with its own reference, which must be dropped here since no RefGsf has
      // taken it.
      g_object_unref(enfant);
      continue;
    }
    trouves.emplace_back(nom, RefGsf<GsfInfile>(GSF_INFILE(enfant)));
  }
  // Sorted so that the result does not depend on the order of the file's directory.
  std::sort(trouves.begin(), trouves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return trouves;
}

// 100-nanosecond intervals since 1601-01-01 UTC, written as the e-mail text
// shows dates; nothing beyond year 9999.
std::string date_filetime(uint64_t intervalles) {
  // Converts with integers alone, on years that start on 1 March. An input of 0 gives 1601-01-01
  // 00:00:00, and 116444736000000000 gives 1970-01-01 00:00:00.
  const uint64_t secondes = intervalles / 10'000'000ULL;
  // Days from 1601-01-01 shifted to the civil-from-days epoch 0000-03-01.
  const int64_t jours_1601 = static_cast<int64_t>(secondes / 86400);
  const int64_t reste = static_cast<int64_t>(secondes % 86400);
  const int64_t z = jours_1601 + 584694;  // 0000-03-01 → 1601-01-01
  // An era is 400 years, or 146097 days. For input 0, z = 584694 gives era 4 and leaves day 306.
  const int64_t ere = z / 146097;
  const int64_t jde = z - ere * 146097;
  // Takes out the leap days passed so far, so dividing by 365 gives a year of the era from 0 to
  // 399.
  const int64_t ade = (jde - jde / 1460 + jde / 36524 - jde / 146096) / 365;
  int64_t annee = ade + ere * 400;
  const int64_t jda = jde - (365 * ade + ade / 4 - ade / 100);
  // From March on, each run of five months lasts 153 days. Day 306 gives mp = 1532 / 153 = 10,
  // then day 306 - 306 + 1 = 1 and month 10 - 9 = 1.
  const int64_t mp = (5 * jda + 2) / 153;
  const int64_t jour = jda - (153 * mp + 2) / 5 + 1;
  const int64_t mois = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year:
  // 1600 becomes 1601 in the same example.
  if (mois <= 2) ++annee;
  if (annee > 9999) return {};
  char texte[48];
  std::snprintf(texte, sizeof texte, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld (UTC)", static_cast<long long>(annee),
                static_cast<long long>(mois), static_cast<long long>(jour), static_cast<long long>(reste / 3600),
                static_cast<long long>(reste % 3600 / 60), static_cast<long long>(reste % 60));
  return texte;
}

// Joins the recipients whose property 0x0C15 equals genre; the caller uses 1 for the To line and 2
// for Cc. Recipients without that property, or with neither name nor address, are left out.
std::string destinataires(GsfInfile* racine, const std::string& jeu, uint32_t genre) {
  std::string liste;
  for (const auto& [nom, stockage] : sous_stockages(racine, PREFIXE_DESTINATAIRE)) {
    const Stockage d(stockage.get(), 8, jeu);
    const auto g = valeur(d.proprietes(), 0x0C15, TYPE_ENTIER);
    // The map stores all eight value bytes; the cast keeps the low four, which hold a 32-bit
    // integer.
    if (!g || static_cast<uint32_t>(*g) != genre) continue;
    const std::string p = personne(d.texte(0x3001), d.texte(0x39FE));
    if (p.empty()) continue;
    if (!liste.empty()) liste += "; ";
    liste += p;
  }
  return liste;
}

// Turns CR LF into LF and keeps a lone CR: "a\r\nb\rc" becomes "a\nb\rc".
std::string sans_retours_chariot(std::string texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i)
    if (!(texte[i] == '\r' && i + 1 < texte.size() && texte[i + 1] == '\n')) sortie += texte[i];
  return sortie;
}

}  // namespace

domain::Courriel courriel_par_gsf(std::string_view octets) {
  initialiser_gsf();
  // The memory input reads the caller's bytes without copying them.
  RefGsf<GsfInput> entree(gsf_input_memory_new(reinterpret_cast<const guint8*>(octets.data()),
                                               static_cast<gsf_off_t>(octets.size()), FALSE));
  if (!entree) throw domain::CourrielIllisible(refus(".msg illisible (mémoire insuffisante)"));
  // Filled by libgsf on failure. Its message is copied into raison before the error is freed,
  // because the exception text needs it afterwards.
  GError* erreur = nullptr;
  RefGsf<GsfInfile> racine(gsf_infile_msole_new(entree.get(), &erreur));
  if (!racine) {
    const std::string raison = erreur && erreur->message ? erreur->message : "fichier composé illisible";
    if (erreur) g_error_free(erreur);
    throw domain::CourrielIllisible(refus(".msg illisible (" + raison + ")"));
  }
  // Other compound files open just as well, so the property stream is what tells an Outlook item
  // apart.
  if (!lire_flux(racine.get(), FLUX_DES_PROPRIETES)) throw domain::CourrielIllisible(refus("pas un message Outlook"));

  // The page number is a fixed-size value, so it can be read before the character set of the texts
  // is known.
  const Stockage premier(racine.get(), 32, "windows-1252");
  std::string jeu = "windows-1252";
  // A missing, zero or unsupported page leaves windows-1252 in place.
  if (const auto page = valeur(premier.proprietes(), 0x3FFD, TYPE_ENTIER); page && static_cast<uint32_t>(*page) != 0)
    jeu = decoder_de_page(static_cast<uint32_t>(*page)).value_or("windows-1252");
  const Stockage msg(racine.get(), 32, jeu);

  domain::Courriel c;
  std::string adresse = msg.texte(0x0C1F);
  // The sender address is kept if it contains an '@' and its type is not "EX". Otherwise two other
  // properties are tried in turn, and if neither has an '@' the sender is shown by name alone.
  if (domain::egaux_sans_casse(msg.texte(0x0C1E), "EX") || !a_une_arobase(adresse)) {
    adresse.clear();
    for (const uint16_t id : {uint16_t{0x5D01}, uint16_t{0x39FE}}) {
      if (auto a = msg.texte(id); a_une_arobase(a)) {
        adresse = a;
        break;
      }
    }
  }
  c.de = personne(msg.texte(0x0C1A), adresse);
  c.a = destinataires(racine.get(), jeu, 1);
  // The message's own text field serves when the recipient storages gave nothing; Cc below works
  // the same way.
  if (c.a.empty()) c.a = msg.texte(0x0E04);
  c.cc = destinataires(racine.get(), jeu, 2);
  if (c.cc.empty()) c.cc = msg.texte(0x0E03);
  // Listed by preference: the first date that is present and not zero is used, and the later ones
  // are ignored.
  for (const uint16_t id : {uint16_t{0x0039}, uint16_t{0x0E06}, uint16_t{0x3007}}) {
    if (const auto v = valeur(msg.proprietes(), id, TYPE_DATE); v && *v != 0) {
      c.date = date_filetime(*v);
      break;
    }
  }
  c.objet = msg.texte(0x0037);

  // Each attachment storage adds one entry, named or not, so the list shows how many there are.
  for (const auto& [nom, stockage] : sous_stockages(racine.get(), PREFIXE_PIECE)) {
    const Stockage p(stockage.get(), 8, jeu);
    std::string n = p.texte(0x3707);
    // The second name property is a fallback for a missing or blank first one.
    if (n.empty()) n = p.texte(0x3704);
    c.pieces_jointes.push_back(n.empty() ? std::string("sans nom") : n);
  }

  // Body sources by preference: plain text, HTML stored as bytes, HTML stored as text, then a note
  // that a compressed RTF body exists but was not read.
  if (std::string texte = msg.texte(0x1000); !texte.empty()) {
    c.corps = sans_retours_chariot(std::move(texte));
  } else if (auto html = msg.octets(0x1013)) {
    c.corps = domain::html_vers_texte(domain::utf8_repare(*html));
  } else if (std::string html_texte = msg.texte(0x1013); !html_texte.empty()) {
    // Already decoded by texte, so it needs no repair before the conversion.
    c.corps = domain::html_vers_texte(html_texte);
  } else if (msg.octets(0x1009)) {
    c.corps = "(corps au format RTF compressé, non lu)";
  }
  return c;
}

}  // namespace orvalin::mail::modules
