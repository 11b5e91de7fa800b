/*
 * Stores the billing ledger as JSON and its settings as TOML. A ledger read loads the file's
 * bytes, compares them with those kept in a process-wide memory and parses them only when they
 * differ; a write takes over the texts of unchanged documents, serializes the others, replaces the
 * file and then the memory. That memory is guarded by one mutex and describes one ledger path at a
 * time. Settings are read from the saved file or else from a profile file, and new ones are parsed
 * back before they replace the old. Failures come back as Resultat errors whose messages name the
 * document or setting concerned.
 */
#include "billing/adapters/registre.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <tuple>

#include <unicode/unistr.h>

namespace orvalin::billing::adapters {
namespace fs = std::filesystem;
using commun::Decimal;
using commun::Erreur;
using commun::JsonOrdonne;
using commun::Resultat;
using domain::Jour;
using domain::Piece;

namespace {

// Every member and element on its own line, one space per level, ": " after keys.
constexpr commun::FormeJson FORME_DU_REGISTRE{false, true, 1};

// The failures to understand the ledger's content share this one code, which sets them apart from
// a file that couldn't be read.
Erreur illisible(const std::string& detail) {
  return Erreur::de("registre_illisible", "registre.json illisible : " + detail);
}

// Whole file as bytes; nothing for a missing file.
Resultat<std::optional<std::string>> octets_du_fichier(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) {
    // Saved before fs::exists, whose own system calls may change errno.
    const int code = errno;
    std::error_code e;
    // The file counts as missing only when the system says so without an error. If the check
    // itself fails, for example on a folder that may not be searched, the result is a failure:
    // taken as missing, the ledger would look empty, and a later write could replace the real one.
    if (!fs::exists(chemin, e) && !e) return std::optional<std::string>{};
    return Erreur::de("lecture_impossible", chemin.string() + " : " + std::strerror(code));
  }
  // Read straight into the text, sized by the file's size when it is known.
  std::string texte;
  std::error_code e;
  // The size merely saves reallocations; the loop reads to the end of the file whatever it was.
  if (const auto taille = fs::file_size(chemin, e); !e) texte.reserve(taille);
  char tampon[1 << 16];
  // The last block is usually shorter than the buffer and makes read() fail; gcount() still
  // reports its bytes.
  while (flux.read(tampon, sizeof tampon) || flux.gcount() > 0)
    texte.append(tampon, static_cast<std::size_t>(flux.gcount()));
  if (flux.bad()) return Erreur::de("lecture_impossible", chemin.string() + " : lecture interrompue");
  return std::optional<std::string>(std::move(texte));
}

std::string pli(std::string_view texte) {
  // Full Unicode case folding, for comparisons rather than display: "Réglages" and "RÉGLAGES" give
  // the same text, while accents still count.
  std::string sortie;
  icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())))
      .foldCase()
      .toUTF8String(sortie);
  return sortie;
}

// Returns a view into the argument, which must stay alive as long as the result is used.
std::string_view rogner_la_valeur(std::string_view t) {
  const auto debut = t.find_first_not_of(" \t\r\n");
  if (debut == std::string_view::npos) return {};
  const auto fin = t.find_last_not_of(" \t\r\n");
  return t.substr(debut, fin - debut + 1);
}

// --- Reading one document -----------------------------------------------------

// The context of a reading failure: "pièce 3 (F-2026-0001)".
struct Lecture {
  // Held by reference, and the pointers given by `requis`, `facultatif` and `tableau` point into
  // it, so the JSON must outlive both this reader and what it returns.
  const JsonOrdonne& objet;
  std::string ou;

  Resultat<const JsonOrdonne*> requis(const char* cle) const {
    const auto it = objet.find(cle);
    // A null value counts as a lacking key. An empty text doesn't: `texte_requis` accepts it.
    if (it == objet.end() || it->is_null()) return illisible(ou + " : clé « " + cle + " » manquante");
    return &*it;
  }
  const JsonOrdonne* facultatif(const char* cle) const {
    const auto it = objet.find(cle);
    // The null pointer stands for both an absent key and a null value, so the optional readers
    // below treat the two alike.
    return it == objet.end() || it->is_null() ? nullptr : &*it;
  }
  Resultat<std::string> texte_requis(const char* cle) const {
    const JsonOrdonne* v = ESSAYER(requis(cle));
    if (!v->is_string()) return illisible(ou + " : « " + cle + " » n'est pas un texte");
    return v->get<std::string>();
  }
  Resultat<std::string> texte(const char* cle) const {
    const JsonOrdonne* v = facultatif(cle);
    if (!v) return std::string();
    // Being optional excuses absence, not a wrong type: a number where a text is expected still
    // fails the document.
    if (!v->is_string()) return illisible(ou + " : « " + cle + " » n'est pas un texte");
    return v->get<std::string>();
  }
  Resultat<bool> booleen(const char* cle, bool defaut) const {
    const JsonOrdonne* v = facultatif(cle);
    // The default applies to an absent or null key alone.
    if (!v) return defaut;
    if (!v->is_boolean()) return illisible(ou + " : « " + cle + " » n'est pas un booléen");
    return v->get<bool>();
  }
  Resultat<Decimal> decimal(const JsonOrdonne& v, const char* cle) const {
    // A JSON number is taken through its text, like a string holding a decimal.
    std::optional<Decimal> d;
    if (v.is_string()) d = Decimal::lire(v.get_ref<const std::string&>());
    else if (v.is_number_integer()) d = Decimal::lire(v.dump());
    else if (v.is_number_float()) d = Decimal::du_double(v.get<double>());
    if (!d) return illisible(ou + " : « " + cle + " » n'est pas un nombre décimal");
    return *d;
  }
  Resultat<Decimal> decimal_requis(const char* cle) const {
    const JsonOrdonne* v = ESSAYER(requis(cle));
    return decimal(*v, cle);
  }
  // Absent, null or empty: 0.
  Resultat<Decimal> decimal_ou_zero(const char* cle) const {
    const JsonOrdonne* v = facultatif(cle);
    // Makes the imported amounts optional, since en_json leaves them out of documents that were
    // not imported.
    if (!v || (v->is_string() && v->get_ref<const std::string&>().empty())) return Decimal();
    return decimal(*v, cle);
  }
  Resultat<Jour> jour_requis(const char* cle) const {
    // An empty text passes this step and fails in the next, as it isn't an ISO date; the optional
    // `jour` takes it as no date instead.
    const std::string t = ESSAYER(texte_requis(cle));
    const auto j = jour_iso(t);
    if (!j) return illisible(ou + " : « " + cle + " » n'est pas une date ISO (" + t + ")");
    return *j;
  }
  // Absent or empty: none.
  Resultat<std::optional<Jour>> jour(const char* cle) const {
    const std::string t = ESSAYER(texte(cle));
    if (t.empty()) return std::optional<Jour>{};
    const auto j = jour_iso(t);
    if (!j) return illisible(ou + " : « " + cle + " » n'est pas une date ISO (" + t + ")");
    return std::optional<Jour>(*j);
  }
  Resultat<const JsonOrdonne*> tableau(const char* cle) const {
    const JsonOrdonne* v = facultatif(cle);
    // An absent list comes back as a null pointer, not an empty list, so callers test it before
    // looping. The elements are not checked here.
    if (v && !v->is_array()) return illisible(ou + " : « " + cle + " » n'est pas une liste");
    return v;
  }
};

Resultat<domain::Client> client_du_json(const JsonOrdonne& v, const std::string& ou) {
  if (!v.is_object()) return illisible(ou + " : « client » n'est pas un objet");
  const Lecture l{v, ou + ", client"};
  domain::Client c;
  // Each client field may be absent: texts become empty, and a client is taken as professional
  // unless the ledger says otherwise.
  c.nom = ESSAYER(l.texte("name"));
  c.adresse = ESSAYER(l.texte("address"));
  c.siren = ESSAYER(l.texte("siren"));
  c.tva = ESSAYER(l.texte("vat_number"));
  c.professionnel = ESSAYER(l.booleen("professional", true));
  return c;
}

}  // namespace

// --- Dates ----------------------------------------------------------------------

std::optional<Jour> jour_iso(std::string_view t) { return commun::jour_iso(t); }

std::string texte_iso(Jour jour) { return commun::texte_iso(jour); }

// --- JSON form of a document -----------------------------------------------------

JsonOrdonne en_json(const Piece& p) {
  // Keys keep the order in which they are set here, which is their order in the file. A field
  // added to Piece has to be handled in three places: written here, read in piece_du_json and
  // compared in `identiques`; left out of the last, a change to it would not reach the file.
  JsonOrdonne o = JsonOrdonne::object();
  o["number"] = p.numero;
  o["kind"] = std::string(domain::code_du_genre(p.genre));
  o["date"] = texte_iso(p.jour);
  JsonOrdonne client = JsonOrdonne::object();
  client["name"] = p.client.nom;
  client["address"] = p.client.adresse;
  client["siren"] = p.client.siren;
  client["vat_number"] = p.client.tva;
  client["professional"] = p.client.professionnel;
  o["client"] = std::move(client);
  JsonOrdonne lignes = JsonOrdonne::array();
  for (const auto& l : p.lignes) {
    JsonOrdonne ligne = JsonOrdonne::object();
    ligne["description"] = l.description;
    // Decimals are written as JSON strings, which keeps their digits and scale as they are,
    // without passing through a binary floating-point number.
    ligne["quantity"] = l.quantite.texte();
    ligne["unit"] = l.unite;
    ligne["unit_price"] = l.prix_unitaire.texte();
    ligne["vat_rate"] = l.taux_tva.texte();
    lignes.push_back(std::move(ligne));
  }
  o["lines"] = std::move(lignes);
  o["object"] = p.objet;
  o["nature"] = std::string(domain::code_de_la_nature(p.nature));
  // An absent date is written as an empty text, which `Lecture::jour` turns back into no date.
  o["service_date"] = p.date_prestation ? texte_iso(*p.date_prestation) : std::string();
  o["purchase_order"] = p.bon_de_commande;
  o["delivery_address"] = p.adresse_livraison;
  o["due_date"] = p.echeance ? texte_iso(*p.echeance) : std::string();
  o["quote"] = p.devis;
  o["invoice"] = p.facture;
  o["vat_exempt"] = p.franchise_tva;
  JsonOrdonne paiements = JsonOrdonne::array();
  for (const auto& paiement : p.paiements) {
    JsonOrdonne un = JsonOrdonne::object();
    un["date"] = texte_iso(paiement.jour);
    un["amount"] = paiement.montant.texte();
    paiements.push_back(std::move(un));
  }
  o["payments"] = std::move(paiements);
  JsonOrdonne totaux = JsonOrdonne::object();
  // The totals are derived and piece_du_json doesn't read them, so editing them in the file
  // changes nothing in the document. An imported invoice has just the amount including VAT,
  // because its report gives no other.
  if (p.importee) {
    totaux["ttc"] = p.ttc_importe.texte();
  } else {
    const domain::Totaux t = p.totaux();
    totaux["ht"] = t.ht.texte();
    totaux["vat"] = t.tva.texte();
    totaux["ttc"] = t.ttc.texte();
  }
  o["totals"] = std::move(totaux);
  // These keys appear for imported documents alone; without them the reader falls back to false
  // and 0.
  if (p.importee) {
    o["imported"] = true;
    o["imported_total"] = p.ttc_importe.texte();
    o["imported_paid"] = p.paye_importe.texte();
  }
  return o;
}

Resultat<Piece> piece_du_json(const JsonOrdonne& objet) {
  if (!objet.is_object()) return illisible("une pièce n'est pas un objet");
  Lecture l{objet, "pièce"};
  Piece p;
  // The number is read first so that the messages of later failures can name the document, through
  // the change of `ou` just below.
  p.numero = ESSAYER(l.texte_requis("number"));
  l.ou = "pièce " + p.numero;
  const std::string genre = ESSAYER(l.texte_requis("kind"));
  const auto g = domain::genre_du_code(genre);
  if (!g) return illisible(l.ou + " : genre « " + genre + " » inconnu");
  p.genre = *g;
  p.jour = ESSAYER(l.jour_requis("date"));
  const JsonOrdonne* client = ESSAYER(l.requis("client"));
  p.client = ESSAYER(client_du_json(*client, l.ou));
  const JsonOrdonne* lignes = ESSAYER(l.tableau("lines"));
  // Without a list the document simply has no lines; a single bad line fails the whole document.
  if (lignes) {
    for (const auto& v : *lignes) {
      if (!v.is_object()) return illisible(l.ou + " : une ligne n'est pas un objet");
      // Lines are numbered from 1 in messages: when the third one is read, two are already stored,
      // so the size plus one gives 3.
      const Lecture ll{v, l.ou + ", ligne " + std::to_string(p.lignes.size() + 1)};
      domain::Ligne ligne;
      ligne.description = ESSAYER(ll.texte_requis("description"));
      ligne.quantite = ESSAYER(ll.decimal_requis("quantity"));
      ligne.unite = ESSAYER(ll.texte("unit"));
      ligne.prix_unitaire = ESSAYER(ll.decimal_requis("unit_price"));
      ligne.taux_tva = ESSAYER(ll.decimal_requis("vat_rate"));
      p.lignes.push_back(std::move(ligne));
    }
  }
  p.objet = ESSAYER(l.texte("object"));
  const std::string nature = ESSAYER(l.texte("nature"));
  // An empty or absent nature leaves the default of Piece in place, but an unknown code is an
  // error.
  if (!nature.empty()) {
    const auto n = domain::nature_du_code(nature);
    if (!n) return illisible(l.ou + " : nature « " + nature + " » inconnue");
    p.nature = *n;
  }
  p.date_prestation = ESSAYER(l.jour("service_date"));
  p.bon_de_commande = ESSAYER(l.texte("purchase_order"));
  p.adresse_livraison = ESSAYER(l.texte("delivery_address"));
  p.echeance = ESSAYER(l.jour("due_date"));
  p.devis = ESSAYER(l.texte("quote"));
  p.facture = ESSAYER(l.texte("invoice"));
  p.franchise_tva = ESSAYER(l.booleen("vat_exempt", false));
  const JsonOrdonne* paiements = ESSAYER(l.tableau("payments"));
  if (paiements) {
    for (const auto& v : *paiements) {
      if (!v.is_object()) return illisible(l.ou + " : un paiement n'est pas un objet");
      // Payments are numbered from 1 in messages, as the lines are.
      const Lecture lp{v, l.ou + ", paiement " + std::to_string(p.paiements.size() + 1)};
      domain::Paiement paiement;
      paiement.jour = ESSAYER(lp.jour_requis("date"));
      paiement.montant = ESSAYER(lp.decimal_requis("amount"));
      p.paiements.push_back(paiement);
    }
  }
  p.importee = ESSAYER(l.booleen("imported", false));
  p.ttc_importe = ESSAYER(l.decimal_ou_zero("imported_total"));
  p.paye_importe = ESSAYER(l.decimal_ou_zero("imported_paid"));
  return p;
}

// --- The ledger kept in memory ------------------------------------------------------
//
// The runtime lives long and reads its whole ledger at every use. The last
// ledger read or written stays here with the exact bytes it came from: a read
// that finds the very same bytes takes its documents from here; any other text
// (edited by hand, replaced, written by another process, even of the same size
// and date) is read anew. Once this process has written the ledger, each
// document's text is kept too, so that the next write serializes only the
// documents that changed.

namespace {

// The parts are replaced together, in one assignment under the lock, so that `pieces` is always
// the reading of `octets`. `pieces` is never null, not even at the start, and `ecrire` relies on
// this. The empty starting path matches no ledger.
struct Memoire {
  fs::path chemin;
  std::string octets;
  std::shared_ptr<const std::vector<Piece>> pieces = std::make_shared<const std::vector<Piece>>();
  // Each document of `pieces` as `octets` holds it, when `octets` is a text
  // this process wrote; empty otherwise.
  std::vector<std::string> textes;
};

std::mutex& verrou_de_la_memoire() {
  // The lock covers comparing with the memory and replacing it, not file access or JSON parsing,
  // so a slow disk doesn't hold up other threads at this point.
  static std::mutex verrou;
  return verrou;
}

Memoire& memoire() {
  static Memoire m;  // guarded by verrou_de_la_memoire()
  return m;
}

// Same value and same scale: the same text.
bool identiques(const Decimal& a, const Decimal& b) { return a == b && a.echelle() == b.echelle(); }

// Whether two documents have the same text in the ledger: every field
// `en_json` writes, decimals by their text.
bool identiques(const Piece& a, const Piece& b) {
  // The size stands in for the list of fields: one that makes Piece larger stops the build here
  // until the comparison below has been completed. It also depends on how the standard library
  // lays out its types.
  static_assert(sizeof(Piece) == 496, "un champ ajouté à Piece se compare ici");
  const auto lignes = [](const std::vector<domain::Ligne>& x, const std::vector<domain::Ligne>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const domain::Ligne& l, const domain::Ligne& m) {
      // Comparing decimals by value alone would not do: quantities 1 and 1.00 are equal, yet their
      // texts differ, and the old text would be kept in the file.
      return l.description == m.description && identiques(l.quantite, m.quantite) &&
             identiques(l.prix_unitaire, m.prix_unitaire) && identiques(l.taux_tva, m.taux_tva) &&
             l.unite == m.unite;
    });
  };
  const auto paiements = [](const std::vector<domain::Paiement>& x, const std::vector<domain::Paiement>& y) {
    return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const domain::Paiement& p, const domain::Paiement& q) {
      return p.jour == q.jour && identiques(p.montant, q.montant);
    });
  };
  // The totals are left out because en_json computes them from the document itself. The imported
  // amounts are compared even for a document that isn't imported; at worst it is serialized again.
  return a.numero == b.numero && a.genre == b.genre && a.jour == b.jour && a.client.nom == b.client.nom &&
         a.client.adresse == b.client.adresse && a.client.siren == b.client.siren && a.client.tva == b.client.tva &&
         a.client.professionnel == b.client.professionnel && lignes(a.lignes, b.lignes) && a.objet == b.objet &&
         a.nature == b.nature && a.date_prestation == b.date_prestation &&
         a.bon_de_commande == b.bon_de_commande && a.adresse_livraison == b.adresse_livraison &&
         a.echeance == b.echeance && a.devis == b.devis && a.facture == b.facture &&
         a.franchise_tva == b.franchise_tva && paiements(a.paiements, b.paiements) && a.importee == b.importee &&
         identiques(a.ttc_importe, b.ttc_importe) && identiques(a.paye_importe, b.paye_importe);
}

// A document's text at its place in the file, two levels deep: the writer's
// text with every line break followed by two more spaces (a JSON string never
// holds a raw line break, so each one is the layout's).
std::string texte_de_la_piece(const Piece& piece) {
  const std::string brut = commun::ecrire_json(en_json(piece), FORME_DU_REGISTRE);
  std::string texte;
  // Room for the added indentation, estimated at an eighth of the text; a wrong guess costs a
  // reallocation, nothing more.
  texte.reserve(brut.size() + brut.size() / 8);
  // The writer indents a document's members by one space; two more put them at three, one deeper
  // than the brace that texte_du_registre places at two.
  for (const char c : brut) {
    texte += c;
    if (c == '\n') texte += "  ";
  }
  return texte;
}

// The file's text, as the writer lays out {"version": 1, "pieces": [...]}
// in the ledger's form, then a line end.
std::string texte_du_registre(const std::vector<std::string>& textes) {
  // The frame around the documents takes 35 bytes, within the 64 counted here, and each separator
  // takes at most 4, so the text is built in a single allocation.
  std::size_t taille = 64;
  for (const auto& t : textes) taille += t.size() + 4;
  std::string texte;
  texte.reserve(taille);
  texte += "{\n \"version\": 1,\n \"pieces\": [";
  // An empty list closes on its own line, as the writer does it, instead of being spread over two.
  if (textes.empty()) {
    texte += "]";
  } else {
    for (std::size_t i = 0; i < textes.size(); ++i) {
      texte += i == 0 ? "\n  " : ",\n  ";
      texte += textes[i];
    }
    texte += "\n ]";
  }
  texte += "\n}\n";
  return texte;
}

}  // namespace

// --- The ledger file -----------------------------------------------------------------

Registre::Registre(std::function<fs::path()> dossier, commun::AppelsFichier appels)
    : dossier_(std::move(dossier)), appels_(std::move(appels)) {}

// The folder is asked for at each call, so it may change while the object lives. Operations that
// need the path several times therefore take it once and keep it.
fs::path Registre::chemin() const { return dossier_() / FICHIER_DU_REGISTRE; }
fs::path Registre::reglages() const { return dossier_() / FICHIER_DES_REGLAGES; }

Resultat<std::vector<Piece>> Registre::lire() const {
  // Copies the shared documents so that the caller may change them; a caller that just reads can
  // use lire_partage and avoid the copy.
  const auto lues = ESSAYER(lire_partage());
  return *lues;
}

Resultat<std::shared_ptr<const std::vector<Piece>>> Registre::lire_partage() const {
  const fs::path fichier = chemin();
  auto octets = ESSAYER(octets_du_fichier(fichier));
  std::vector<Piece> pieces;
  // A ledger not yet written is an empty one, not an error.
  if (!octets) return std::make_shared<const std::vector<Piece>>();
  {
    std::lock_guard garde(verrou_de_la_memoire());
    const Memoire& m = memoire();
    // The whole text is compared, so neither size nor date can mislead. The documents are returned
    // as a shared pointer to constant data: they stay valid for the caller after another thread
    // has replaced the memory.
    if (m.chemin == fichier && m.octets == *octets) return m.pieces;
  }
  auto json = commun::lire_json_ordonne(*octets);
  if (!json) return illisible("ce n'est pas du JSON valide");
  if (!json->is_object()) return illisible("ce n'est pas un objet JSON");
  const auto it = json->find("pieces");
  // An absent or null "pieces" gives an empty ledger, while any other type is an error.
  if (it != json->end() && !it->is_null()) {
    if (!it->is_array()) return illisible("« pieces » n'est pas une liste");
    pieces.reserve(it->size());
    // The first document that can't be read fails the whole ledger, so a caller doesn't get a
    // partial list that it might then write back over the full one.
    for (const auto& objet : *it) pieces.push_back(ESSAYER(piece_du_json(objet)));
  }
  // Read from a text of its own: no document's text is known to be the
  // writer's.
  auto partage = std::make_shared<const std::vector<Piece>>(std::move(pieces));
  // Reached once everything has been parsed: a failed read leaves the memory as it was. With
  // `textes` empty, the next write of a ledger that has documents serializes them all.
  std::lock_guard garde(verrou_de_la_memoire());
  memoire() = Memoire{fichier, std::move(*octets), partage, {}};
  return partage;
}

Resultat<void> Registre::ecrire(const std::vector<Piece>& pieces) const {
  const fs::path fichier = chemin();
  // An empty entry means that the document still has to be serialized; a real text starts with a
  // brace and so is never empty.
  std::vector<std::string> textes(pieces.size());
  // Each document as a read of the new text will give it.
  std::vector<std::optional<Piece>> relues(pieces.size());
  {
    // A document the last text this process wrote holds unchanged keeps its
    // text, and its reading.
    std::lock_guard garde(verrou_de_la_memoire());
    const Memoire& m = memoire();
    const std::vector<Piece>& gardees = *m.pieces;
    // The sizes differ when the memory comes from a plain read, which keeps no texts, and then
    // nothing is reused. Documents are compared position by position: adding one after three
    // unchanged ones serializes the fourth alone, while removing the first shifts the others and
    // usually serializes them again.
    if (m.chemin == fichier && m.textes.size() == gardees.size())
      for (std::size_t i = 0; i < pieces.size() && i < gardees.size(); ++i)
        if (identiques(pieces[i], gardees[i])) {
          // Copied, not moved: if the write below fails, the memory must still describe the text
          // it was made from.
          textes[i] = m.textes[i];
          relues[i] = gardees[i];
        }
  }
  bool relisible = true;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (!textes[i].empty()) continue;
    textes[i] = texte_de_la_piece(pieces[i]);
    // Read back as the next read of the file would: what the text does not
    // hold (an imported part of a document not imported) is not kept.
    if (relisible) {
      const auto arbre = commun::lire_json_ordonne(textes[i]);
      // Only success or failure matters here, which is why the error has no text. After one
      // failure the remaining documents are still serialized but no longer read back, since the
      // memory will be emptied anyway.
      auto relue = arbre ? piece_du_json(*arbre) : Resultat<Piece>(illisible(""));
      if (relue) relues[i] = std::move(relue).valeur();
      else relisible = false;
    }
  }
  std::string texte = texte_du_registre(textes);
  // The file is replaced before the memory. If this fails, the method returns here and the memory
  // still goes with the previous text.
  ESSAYER(commun::ecrire_atomiquement(fichier, texte, appels_,
                                      commun::NomTemporaire{std::string(FICHIER_DU_REGISTRE) + ".", ".tmp"}));
  std::lock_guard garde(verrou_de_la_memoire());
  if (!relisible) {
    // A text that will not read: the next read reads it, and fails as it must.
    memoire() = Memoire{};
    return {};
  }
  std::vector<Piece> lues;
  lues.reserve(relues.size());
  // Each entry holds a value at this point: it was either taken over from the memory or read back,
  // and one failed reading would have led to the return above.
  for (auto& relue : relues) lues.push_back(std::move(*relue));
  // As many texts as documents are stored, which is what allows the next write to reuse them. If
  // another process replaces the file in the meantime, the next read sees other bytes and parses
  // them.
  memoire() = Memoire{fichier, std::move(texte), std::make_shared<const std::vector<Piece>>(std::move(lues)),
                      std::move(textes)};
  return {};
}

// --- Settings ------------------------------------------------------------------------

namespace {

std::string fichier_de_reglages(const fs::path& chemin) { return "le fichier de réglages « " + chemin.string() + " »"; }

// The settings of a table; `ligne`: failures name the line of the value.
Resultat<domain::Reglages> reglages_lus(const toml::table& table, bool ligne);

}  // namespace

Resultat<std::optional<toml::table>> lire_toml(const fs::path& chemin) {
  auto octets = octets_du_fichier(chemin);
  // Not passed on as it is: the system's detail goes to the log, and the caller gets a settings
  // error instead of a file error.
  if (!octets) {
    commun::journal("orvalin.billing")->warn("réglages illisibles : {}", octets.erreur().message);
    return Erreur::de(std::string(REGLAGES_ILLISIBLES), fichier_de_reglages(chemin) + " ne se lit pas");
  }
  // A missing file is an empty result, distinct from a file that exists but holds no setting,
  // which gives an empty table; lire_reglages treats the two differently.
  if (!octets->has_value()) return std::optional<toml::table>{};
  try {
    return std::optional<toml::table>(toml::parse(**octets, chemin.string()));
  } catch (const toml::parse_error& e) {
    // The parser reports a syntax error by exception; it is turned into a Resultat here, with the
    // position so that the user can find the spot.
    const auto& ou = e.source().begin;
    commun::journal("orvalin.billing")
        ->warn("réglages illisibles : {} ({}:{}) : {}", chemin.string(), ou.line, ou.column, e.description());
    return Erreur::de(std::string(REGLAGES_ILLISIBLES), fichier_de_reglages(chemin) +
                                                            " n'est pas du TOML valide à la ligne " +
                                                            std::to_string(ou.line) + " (colonne " +
                                                            std::to_string(ou.column) + ")");
  }
}

namespace {

// `ligne` false: the text read is not the user's file, its lines would
// point nowhere.
Erreur reglage_invalide(std::string_view cle, const toml::node& n, bool ligne, const std::string& detail) {
  std::string ou;
  // Line numbers start at 1; a node that wasn't parsed from a text has 0, and then no line is
  // named.
  if (ligne && n.source().begin.line > 0) ou = " (ligne " + std::to_string(n.source().begin.line) + ")";
  return Erreur::de(std::string(REGLAGES_ILLISIBLES), "réglage « " + std::string(cle) + " »" + ou + " : " + detail);
}

// Any value as its text, trimmed.
std::string texte_de(const toml::node& n) {
  // Accepts values written without quotes: `capital = 10000` gives the text "10000". Dates, lists
  // and tables take the last path and get the text the TOML library prints for them.
  if (const auto* s = n.as_string()) return std::string(rogner_la_valeur(s->get()));
  if (const auto* i = n.as_integer()) return std::to_string(i->get());
  if (const auto* f = n.as_floating_point()) {
    const auto d = Decimal::du_double(f->get());
    return d ? d->texte() : std::string();
  }
  if (const auto* b = n.as_boolean()) return b->get() ? "true" : "false";
  std::ostringstream flux;
  n.visit([&](const auto& v) { flux << v; });
  return std::string(rogner_la_valeur(flux.str()));
}

// A number, or a text where "," is the decimal point and "%" and blanks are
// ignored; nothing when empty or unreadable.
std::optional<Decimal> decimal_de(const toml::node& n) {
  if (const auto* i = n.as_integer()) return Decimal(i->get());
  if (const auto* f = n.as_floating_point()) return Decimal::du_double(f->get());
  const auto* s = n.as_string();
  if (!s) return std::nullopt;
  std::string propre;
  const std::string& t = s->get();
  // Cleans a text such as "5,5 %" into "5.5" before it is read as a decimal.
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '%' || c == ' ' || c == '\t') continue;
    // No-break spaces (U+00A0, U+202F).
    if (t.compare(i, 2, "\xC2\xA0") == 0 || t.compare(i, 3, "\xE2\x80\xAF") == 0) {
      // Skips the rest of the character: one more byte for the two-byte space, two for the
      // three-byte one, and the loop's own step takes the last. Near the end of the text compare()
      // works on a shorter piece, which simply doesn't match.
      i += t[i] == '\xC2' ? 1 : 2;
      continue;
    }
    propre += c == ',' ? '.' : c;
  }
  if (propre.empty()) return std::nullopt;
  return Decimal::lire(propre);
}

Resultat<std::optional<std::int64_t>> entier_de(std::string_view cle, const toml::node& n, bool ligne) {
  if (const auto* i = n.as_integer()) return std::optional<std::int64_t>(i->get());
  if (const auto* f = n.as_floating_point()) {
    const auto d = Decimal::du_double(f->get());
    // A float is accepted when rounding leaves it unchanged: 30.0 gives 30, while 30.5 is an
    // error.
    if (d && *d == d->arrondi(0))
      if (const auto e = d->en_entier()) return std::optional<std::int64_t>(*e);
    return reglage_invalide(cle, n, ligne, "nombre entier attendu");
  }
  if (const auto* s = n.as_string()) {
    const std::string_view t = rogner_la_valeur(s->get());
    // An empty text means no value, and reglages_lus then keeps the default; it isn't an error.
    if (t.empty()) return std::optional<std::int64_t>{};
    std::int64_t v = 0;
    const auto [fin, e] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole text must be the number: "30 jours" leaves characters over and is refused, as is a
    // value too large for 64 bits, which from_chars reports in `e`.
    if (e == std::errc() && fin == t.data() + t.size()) return std::optional<std::int64_t>(v);
  }
  return reglage_invalide(cle, n, ligne, "nombre entier attendu");
}

bool booleen_de(const toml::node& n) {
  if (const auto* b = n.as_boolean()) return b->get();
  if (const auto* s = n.as_string()) {
    // Folded and trimmed first, so " Oui " is true. Any other text is false, and so is a number,
    // even 1; this reader has no error case.
    const std::string t = pli(rogner_la_valeur(s->get()));
    return t == "true" || t == "oui" || t == "vrai";
  }
  return false;
}

Resultat<domain::Reglages> reglages_lus(const toml::table& table, bool ligne) {
  domain::Reglages r;
  // An absent key leaves the field's default, whereas a key that is present replaces it even with
  // an empty text.
  auto texte = [&](const char* cle, std::string& champ) {
    if (const auto* n = table.get(cle)) champ = texte_de(*n);
  };
  texte("raison_sociale", r.raison_sociale);
  texte("forme_juridique", r.forme_juridique);
  texte("adresse", r.adresse);
  texte("siret", r.siret);
  texte("capital", r.capital);
  texte("rcs", r.rcs);
  texte("tva_intracommunautaire", r.tva_intracommunautaire);
  texte("iban", r.iban);
  texte("assurance", r.assurance);
  texte("escompte", r.escompte);
  // Applied after the reading, so it covers a blank value as well as an absent key.
  if (r.escompte.empty()) r.escompte = "néant";
  for (auto [cle, champ] : {std::pair{"delai_paiement_jours", &r.delai_paiement_jours},
                            std::pair{"validite_devis_jours", &r.validite_devis_jours}}) {
    if (const auto* n = table.get(cle)) {
      const auto v = ESSAYER(entier_de(cle, *n, ligne));
      // An empty value keeps the default number of days, while an invalid one has already failed
      // the whole reading.
      if (v) *champ = *v;
    }
  }
  // The two rates treat an unreadable value differently: the penalty rate becomes empty, while the
  // default VAT rate below keeps its preset value.
  if (const auto* n = table.get("taux_penalites")) r.taux_penalites = decimal_de(*n);
  if (const auto* n = table.get("taux_tva_par_defaut"))
    if (const auto d = decimal_de(*n)) r.taux_tva_par_defaut = *d;
  if (const auto* n = table.get("franchise_tva")) r.franchise_tva = booleen_de(*n);
  if (const auto* n = table.get("tva_sur_les_debits")) r.tva_sur_les_debits = booleen_de(*n);
  // Set last, when the table has been read to its end; the earlier exits return an error and no
  // settings.
  r.lus = true;
  return r;
}

}  // namespace

Resultat<domain::Reglages> reglages_de(const toml::table& table) { return reglages_lus(table, true); }

// One source is chosen, and sources are not merged: the saved file when it exists, else the first
// matching profile file that holds a setting, else the defaults. A file that can't be read or
// parsed ends the search with its error instead of letting the next one take over unnoticed.
Resultat<domain::Reglages> lire_reglages(const std::vector<FichierDuProfil>& fichiers,
                                         const std::optional<fs::path>& enregistres) {
  // The file chosen, read; a failure names it.
  const auto depuis = [](const fs::path& chemin, const toml::table& table) -> Resultat<domain::Reglages> {
    auto lus = reglages_de(table);
    // The message from reglages_de names the key and line but not the file, which matters when
    // several files could have been chosen.
    if (!lus) return Erreur::de(std::string(REGLAGES_ILLISIBLES), fichier_de_reglages(chemin) + " : " + lus.erreur().message);
    return lus;
  };
  if (enregistres) {
    const auto table = ESSAYER(lire_toml(*enregistres));
    // A saved file wins even when it is empty, unlike a profile file, which is passed over below
    // when it has no entry.
    if (table) return depuis(*enregistres, *table);
  }
  for (const auto& f : fichiers) {
    const std::string nom = pli(f.nom);
    // The name is case-folded first, so the prefix it is compared with must itself be in folded
    // form.
    if (!nom.starts_with(MOTIF_REGLAGES) || !nom.ends_with(".toml")) continue;
    const auto table = ESSAYER(lire_toml(f.chemin));
    if (table && !table->empty()) return depuis(f.chemin, *table);
  }
  return domain::Reglages{};
}

namespace {

// A key as TOML writes it: bare when it can be, else quoted.
std::string cle_toml(std::string_view cle) {
  // Bare keys are limited to ASCII letters, digits, "_" and "-"; an accented, dotted or empty key
  // needs quotes, and a JSON string supplies them.
  const bool nue = !cle.empty() && std::all_of(cle.begin(), cle.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  return nue ? std::string(cle) : commun::ecrire_json(commun::Json(std::string(cle)));
}

// A value the settings writer carries as written: tables inline, so that every
// entry stays one "key = value" of the root table.
std::string texte_toml(const toml::node& noeud) {
  std::ostringstream flux;
  if (const auto* t = noeud.as_table()) {
    // Works on a copy because the node is constant and the inline flag has to be changed. Written
    // as a section with its own heading, the table would take in the settings that follow it.
    toml::table enligne = *t;
    enligne.is_inline(true);
    flux << toml::toml_formatter(enligne);
  } else {
    noeud.visit([&](const auto& v) { flux << toml::toml_formatter(v); });
  }
  return flux.str();
}

}  // namespace

Resultat<ReglagesAEcrire> reglages_enregistres(const fs::path& chemin) {
  ReglagesAEcrire table;
  const auto lu = ESSAYER(lire_toml(chemin));
  if (!lu) return table;
  // Line and column are kept beside each entry because the table iterates in key order, not in the
  // order of the file.
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, ValeurDeReglage>> entrees;
  for (const auto& [cle, noeud] : *lu) {
    ValeurDeReglage valeur;
    if (const auto* b = noeud.as_boolean()) {
      valeur = b->get();
    } else if (const auto* n = noeud.as_integer()) {
      valeur = static_cast<std::int64_t>(n->get());
    } else if (const auto* t = noeud.as_string()) {
      valeur = t->get();
    } else {
      const auto* f = noeud.as_floating_point();
      // A float becomes a decimal so that it is written back in decimal form. One that Decimal
      // can't take is carried as TOML text, together with dates, lists and tables, so that it
      // isn't lost on rewriting.
      const auto d = f ? Decimal::du_double(f->get()) : std::nullopt;
      if (d)
        valeur = *d;
      else
        valeur = ValeurToml{texte_toml(noeud)};
    }
    entrees.emplace_back(noeud.source().begin.line, noeud.source().begin.column, std::string(cle.str()),
                         std::move(valeur));
  }
  // Sorting on the position alone restores the user's order and asks for no ordering between
  // values of different kinds.
  std::sort(entrees.begin(), entrees.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (auto& [ligne, colonne, cle, valeur] : entrees) table.emplace_back(std::move(cle), std::move(valeur));
  return table;
}

// Rebuilds the whole file from the list: a setting absent from `valeurs` disappears, and so do
// comments the old file held. Callers that change one setting therefore start from
// reglages_enregistres.
Resultat<void> ecrire_reglages(const fs::path& chemin, const ReglagesAEcrire& valeurs,
                               const commun::AppelsFichier& appels) {
  std::string texte = "# Réglages de facturation, écrits par l'outil billing_ledger.\n";
  for (const auto& [cle, valeur] : valeurs) {
    texte += cle_toml(cle);
    texte += " = ";
    if (const auto* b = std::get_if<bool>(&valeur)) {
      texte += *b ? "true" : "false";
    } else if (const auto* e = std::get_if<std::int64_t>(&valeur)) {
      texte += std::to_string(*e);
    } else if (const auto* d = std::get_if<Decimal>(&valeur)) {
      // Written without quotes. A decimal without fraction digits reads back as a TOML integer,
      // which decimal_de and entier_de accept as well.
      texte += d->texte();
    } else if (const auto* t = std::get_if<ValeurToml>(&valeur)) {
      texte += t->texte;
    } else {
      // A JSON string literal is a TOML basic string: same escapes.
      texte += commun::ecrire_json(commun::Json(std::get<std::string>(valeur)));
    }
    texte += '\n';
  }
  // What the next reading would make of it, before anything is replaced.
  try {
    // Checks both the syntax and the values, so a text such as "abc" for a number of days is
    // refused here and the existing file stays untouched. Line numbers are turned off because they
    // would refer to this unsaved text.
    if (auto relus = reglages_lus(toml::parse(texte, chemin.string()), false); !relus)
      return Erreur::de(std::string(REGLAGES_ILLISIBLES), fichier_de_reglages(chemin) + " : " + relus.erreur().message);
  } catch (const toml::parse_error& e) {
    commun::journal("orvalin.billing")->warn("réglages non relisibles, non écrits : {}", e.description());
    return Erreur::de(std::string(REGLAGES_ILLISIBLES),
                      "ces réglages ne se reliraient pas (ligne " + std::to_string(e.source().begin.line) + ")");
  }
  return commun::ecrire_atomiquement(chemin, texte, appels,
                                     commun::NomTemporaire{chemin.filename().string() + ".", ".tmp"});
}

}  // namespace orvalin::billing::adapters
