/*
 * Reduces a list of notices to one per market by folding the later copies into the earliest one
 * that matches. The list is first sorted by source rank, date and id, and that order decides which
 * notice is the base of a merge. Four passes then run over one shared `Pliage`: links, procedure,
 * documents address, and finally a comparison of hosts, deadlines and subject words. A folded
 * notice is flagged rather than removed, so an index means the same notice from the first pass to
 * the last, and the maps and buckets can hold plain indices. The flagged ones are left out when
 * the result is collected.
 */
#include "tenders/domain/dedoublonnage.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "commun/commun.hpp"
#include "tenders/domain/adresse.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::domain {

namespace {

// What the de-duplication reads of a documents address, from one split.
struct Dossier {
  // Absent for an empty address or a platform root: such an address names no consultation and must
  // not join two notices.
  std::optional<std::string> cle;
  std::string hote;  // without a leading "www."; a platform root has one too
};

// False for an empty text, which `std::all_of` alone would accept.
bool que_des_chiffres(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An address that gives a numeric id and an organisation, whether the id stands in the query or in
// the path, is rewritten to one form. Id 123 with organisation "abc" gives the host, then
// "/entreprise/consultation/123?orgAcronyme=abc", both ways. Other addresses are compared on host,
// path and query.
Dossier lire_dossier(std::string_view adresse) {
  Dossier d;
  if (adresse.empty()) return d;
  std::string a(adresse);
  // The search resumes after the "&" just written, so an entity escaped twice is undone once:
  // "&amp;amp;" becomes "&amp;".
  for (std::size_t p = a.find("&amp;"); p != std::string::npos; p = a.find("&amp;", p + 1)) a.replace(p, 5, "&");
  const AdresseDecoupee parts = decouper(a);
  d.hote = parts.hote.starts_with("www.") ? parts.hote.substr(4) : parts.hote;
  // An empty path counts as a root too, since `std::all_of` holds on an empty range. The host is
  // set before the return because the buyer-platform pass still uses it.
  const bool racine = !parts.hote.empty() &&
                      std::all_of(parts.chemin.begin(), parts.chemin.end(), [](char c) { return c == '/'; }) &&
                      parts.requete.empty();
  if (racine) return d;
  auto id = valeur_de_requete(parts.requete, "id");
  const auto org = valeur_de_requete(parts.requete, "orgAcronyme");
  if (!id) {
    constexpr std::string_view MARQUE = "/entreprise/consultation/";
    if (const std::size_t p = parts.chemin.find(MARQUE); p != std::string::npos) {
      // Reads the run of digits after the marker; without a digit there, `id` stays absent and the
      // general form below is used.
      std::size_t fin = p + MARQUE.size();
      while (fin < parts.chemin.size() && parts.chemin[fin] >= '0' && parts.chemin[fin] <= '9') ++fin;
      if (fin > p + MARQUE.size()) id = parts.chemin.substr(p + MARQUE.size(), fin - p - MARQUE.size());
    }
  }
  if (id && que_des_chiffres(*id) && org && !org->empty()) {
    d.cle = d.hote + "/entreprise/consultation/" + *id + "?orgAcronyme=" + *org;
  } else {
    // Trailing slashes are dropped and the "?" is written even for an empty query, so "/avis/7/"
    // and "/avis/7" both end as "/avis/7?".
    std::string chemin = parts.chemin;
    while (!chemin.empty() && chemin.back() == '/') chemin.pop_back();
    d.cle = d.hote + chemin + "?" + parts.requete;
  }
  return d;
}

// The subject's words of three characters or more, hashed, sorted, once each.
std::vector<std::size_t> mots_de_l_objet(std::string_view objet) {
  std::string souligne(objet);
  // Done before the text is normalised and split, so that words joined by underscores count
  // separately.
  std::replace(souligne.begin(), souligne.end(), '_', ' ');
  const std::string mots = en_mots(normaliser(souligne));
  std::vector<std::size_t> sortie;
  const std::string_view vue(mots);
  std::size_t debut = 0;
  while (debut < vue.size()) {
    std::size_t fin = vue.find(' ', debut);
    if (fin == std::string_view::npos) fin = vue.size();
    const std::string_view mot = vue.substr(debut, fin - debut);
    // The length is counted in characters, not bytes: a two-letter word with an accent takes three
    // bytes and is still left out. Empty words between two spaces fall out here as well.
    if (commun::longueur_utf8(mot) >= 3) sortie.push_back(std::hash<std::string_view>{}(mot));
    debut = fin + 1;
  }
  // `std::unique` removes only neighbours, and `proches` needs both lists ascending and without
  // repeats.
  std::sort(sortie.begin(), sortie.end());
  sortie.erase(std::unique(sortie.begin(), sortie.end()), sortie.end());
  return sortie;
}

// Walks two ascending lists side by side, moving past the smaller value until both agree. The
// share is taken over the shorter list: 3 common words between subjects of 4 and 10 words give 3/4
// = 0.75. Two empty subjects are not close, and the early return also avoids a division by zero.
bool proches(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b, double seuil) {
  if (a.empty() || b.empty()) return false;
  std::size_t communs = 0;
  for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end();) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      ++communs;
      ++i;
      ++j;
    }
  }
  return static_cast<double>(communs) / static_cast<double>(std::min(a.size(), b.size())) >= seuil;
}

// A linear search that keeps the order in which the ids were added.
void ajouter_sans_repetition(std::vector<std::string>& liste, const std::string& id) {
  if (std::find(liste.begin(), liste.end(), id) == liste.end()) liste.push_back(id);
}

// `autre` folded into `base`, which keeps its identity.
Avis fusionner(const Avis& base, const Avis& autre, bool meme_source) {
  Avis f = base;
  // An absent publication date counts as the earliest.
  const bool plus_recent =
      meme_source && (autre.publie ? (!base.publie || *autre.publie >= *base.publie) : !base.publie);
  // Within one source the later publication sets the deadline, and a tie in dates goes to `autre`.
  // Across sources the deadline of `base` stands, and `autre` only fills a gap.
  if ((plus_recent && autre.echeance) || !base.echeance) f.echeance = autre.echeance;
  // Only a correction or a linked notice of the same source dates a correction; the latest such
  // date is kept.
  if (meme_source && (autre.rectificatif || autre.lie) && autre.publie)
    f.rectifie_le = base.rectifie_le ? std::max(*base.rectifie_le, *autre.publie) : *autre.publie;
  // From here on `autre` only completes what `base` lacks; a value already present is not
  // replaced.
  if (!f.montant) f.montant = autre.montant;
  if (f.url_dossier.empty()) f.url_dossier = autre.url_dossier;
  if (!f.procedure) f.procedure = autre.procedure;
  if (f.cpv.empty()) f.cpv = autre.cpv;
  // The ids `autre` had itself gathered follow its own, so a chain of merges loses no publication.
  ajouter_sans_repetition(f.aussi_sur, autre.id);
  for (const auto& id : autre.aussi_sur) ajouter_sans_repetition(f.aussi_sur, id);
  return f;
}

bool est_un_flux(std::string_view source) {
  return std::find(std::begin(FLUX), std::end(FLUX), source) != std::end(FLUX);
}

// The notices being folded, with what is read of each once.
class Pliage {
 public:
  // `garde_` is sized from `avis_`, which is already filled because it is declared first; the two
  // members must stay in that order.
  explicit Pliage(std::vector<Avis> avis) : avis_(std::move(avis)), garde_(avis_.size(), true) {
    dossiers_.resize(avis_.size());
    lus_.resize(avis_.size());
    mots_.resize(avis_.size());
  }

  std::size_t taille() const { return avis_.size(); }
  const Avis& avis(std::size_t i) const { return avis_[i]; }
  bool garde(std::size_t i) const { return garde_[i]; }

  // `i` folded into `j`.
  void plier(std::size_t i, std::size_t j, bool meme_source) {
    // Replaces the content of slot `j` without moving a slot, so references to notices stay valid
    // but show the merged values afterwards.
    avis_[j] = fusionner(avis_[j], avis_[i], meme_source);
    garde_[i] = false;
  }

  // The documents address is read again only when a merge changed it.
  const Dossier& dossier(std::size_t i) {
    // `lus_` holds the address the cached reading came from; a difference means a merge has filled
    // it in since.
    if (!dossiers_[i] || lus_[i] != avis_[i].url_dossier) {
      dossiers_[i] = lire_dossier(avis_[i].url_dossier);
      lus_[i] = avis_[i].url_dossier;
    }
    return *dossiers_[i];
  }

  const std::vector<std::size_t>& mots(std::size_t i) {
    // Needs no such check: a merge keeps the subject of the base, so the words of a slot do not
    // change.
    if (!mots_[i]) mots_[i] = mots_de_l_objet(avis_[i].objet);
    return *mots_[i];
  }

  // Moves the notices out, hence callable only on an expiring object.
  std::vector<Avis> gardes() && {
    std::vector<Avis> sortie;
    for (std::size_t i = 0; i < avis_.size(); ++i)
      if (garde_[i]) sortie.push_back(std::move(avis_[i]));
    return sortie;
  }

 private:
  std::vector<Avis> avis_;
  std::vector<bool> garde_;
  std::vector<std::optional<Dossier>> dossiers_;
  std::vector<std::string> lus_;
  std::vector<std::optional<std::vector<std::size_t>>> mots_;
};

std::vector<Avis> trier_et_garder_le_dernier(std::vector<Avis> avis) {
  std::stable_sort(avis.begin(), avis.end(), [](const Avis& a, const Avis& b) {
    const int ra = rang_de_source(a.source), rb = rang_de_source(b.source);
    if (ra != rb) return ra < rb;
    // A notice without a publication date comes before the dated ones of its source, in line with
    // `fusionner`, which counts it as earliest.
    if (a.publie != b.publie) return !a.publie || (b.publie && *a.publie < *b.publie);
    return a.id < b.id;
  });
  std::vector<Avis> uniques;
  std::unordered_map<std::string, std::size_t> place;
  for (auto& a : avis) {
    // For a repeated id the last in sorted order wins, but it takes the place of the first.
    const auto [it, nouveau] = place.emplace(a.id, uniques.size());
    if (nouveau)
      uniques.push_back(std::move(a));
    else
      uniques[it->second] = std::move(a);
  }
  return uniques;
}

// Folds a notice into the one its link names within the same source. If C links to B and B was
// already folded into A, `plie_dans` leads from B to A and C is folded into A.
void suivre_les_liens(Pliage& p) {
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < p.taille(); ++i) place.emplace(p.avis(i).id, i);
  std::unordered_map<std::string, std::string> plie_dans;
  for (std::size_t i = 0; i < p.taille(); ++i) {
    if (!p.garde(i) || !p.avis(i).lie) continue;
    std::string cible = p.avis(i).source + ":" + *p.avis(i).lie;
    // The number of steps is bounded by the number of notices, so the walk ends whatever the links
    // say.
    for (std::size_t pas = 0; pas <= p.taille(); ++pas) {
      const auto it = plie_dans.find(cible);
      if (it == plie_dans.end()) break;
      cible = it->second;
    }
    const auto j = place.find(cible);
    // Skipped when the target is not in the list, or when the chain leads back to the notice
    // itself, as with two notices that link to each other.
    if (j == place.end() || !p.garde(j->second) || j->second == i) continue;
    plie_dans[p.avis(i).id] = cible;
    p.plier(i, j->second, true);
  }
}

// The first kept notice with a key becomes the base for the later ones with that key. Absent and
// empty keys are passed over, otherwise notices without a procedure would be merged together.
void par_cle(Pliage& p, const std::function<std::optional<std::string>(std::size_t)>& cle_de) {
  std::unordered_map<std::string, std::size_t> premier;
  for (std::size_t i = 0; i < p.taille(); ++i) {
    if (!p.garde(i)) continue;
    const auto cle = cle_de(i);
    if (!cle || cle->empty()) continue;
    const auto [it, nouveau] = premier.emplace(*cle, i);
    if (!nouveau) p.plier(i, it->second, p.avis(i).source == p.avis(it->second).source);
  }
}

class Seaux {
 public:
  void ajouter(const std::string& cle, std::size_t i) {
    if (cle.empty()) return;
    auto& seau = seaux_[cle];
    // Keeps a bucket ascending and without repeats even when a merged base is filed again; the
    // walk in `plier_les_flux` relies on both.
    const auto pos = std::lower_bound(seau.begin(), seau.end(), i);
    if (pos == seau.end() || *pos != i) seau.insert(pos, i);
  }
  const std::vector<std::size_t>& de(const std::string& cle) const {
    // An unknown or empty key gives a shared empty list, so that callers can keep the address of
    // the result.
    static const std::vector<std::size_t> aucun;
    const auto it = cle.empty() ? seaux_.end() : seaux_.find(cle);
    return it == seaux_.end() ? aucun : it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::size_t>> seaux_;
};

// The day as a count since the epoch; an absent deadline gives an empty text, which `Seaux`
// refuses as a key on its own but which after "host|" marks the notices without a deadline.
std::string cle_d_echeance(const std::optional<Jour>& j) {
  return j ? std::to_string(std::chrono::sys_days(*j).time_since_epoch().count()) : std::string();
}

// Buyer-platform notices folded into the first notice of an earlier source
// that publishes the same market. Candidates are found through buckets: a
// same-host match shares the host and a deadline not in conflict (equal, or
// one absent), any other match the deadline itself. Candidates come in the
// notices' order, which is by source rank first, so the walk stops at the
// first notice of a source that does not rank before.
void plier_les_flux(Pliage& p) {
  // Buckets only narrow the search. A base that gains a deadline stays filed under its former key
  // as well, which is why the conditions are checked again on the notices themselves.
  Seaux par_hote, par_hote_et_echeance, par_echeance;
  auto ranger = [&](std::size_t i) {
    const std::string& hote = p.dossier(i).hote;
    const std::string echeance = cle_d_echeance(p.avis(i).echeance);
    par_hote.ajouter(hote, i);
    if (!hote.empty()) par_hote_et_echeance.ajouter(hote + "|" + echeance, i);
    par_echeance.ajouter(echeance, i);
  };
  for (std::size_t i = 0; i < p.taille(); ++i)
    if (p.garde(i)) ranger(i);
  for (std::size_t i = 0; i < p.taille(); ++i) {
    if (!p.garde(i) || !est_un_flux(p.avis(i).source)) continue;
    const Avis& a = p.avis(i);
    const int rang = rang_de_source(a.source);
    const std::string hote = p.dossier(i).hote;
    std::vector<const std::vector<std::size_t>*> listes;
    if (a.echeance) {
      const std::string echeance = cle_d_echeance(a.echeance);
      if (!hote.empty()) {
        listes.push_back(&par_hote_et_echeance.de(hote + "|" + echeance));
        listes.push_back(&par_hote_et_echeance.de(hote + "|"));
      }
      listes.push_back(&par_echeance.de(echeance));
    } else {
      // Without a deadline the host is the only way to match, since the comparison across hosts
      // requires both deadlines.
      listes.push_back(&par_hote.de(hote));
    }
    std::vector<std::size_t> curseurs(listes.size(), 0);
    std::optional<std::size_t> base;
    while (!base) {
      // The smallest index still ahead in any list.
      std::optional<std::size_t> j;
      for (std::size_t l = 0; l < listes.size(); ++l)
        if (curseurs[l] < listes[l]->size() && (!j || (*listes[l])[curseurs[l]] < *j)) j = (*listes[l])[curseurs[l]];
      if (!j) break;
      // Advances past the chosen index in every list, so a notice filed in several buckets is
      // compared once.
      for (std::size_t l = 0; l < listes.size(); ++l)
        while (curseurs[l] < listes[l]->size() && (*listes[l])[curseurs[l]] == *j) ++curseurs[l];
      const Avis& b = p.avis(*j);
      if (rang_de_source(b.source) >= rang) break;
      if (*j == i || !p.garde(*j) || b.id == a.id || b.source == a.source) continue;
      if (a.echeance && b.echeance && *a.echeance != *b.echeance) continue;
      const std::string& hote_b = p.dossier(*j).hote;
      const bool meme_hote = !hote.empty() && hote == hote_b;
      // On the same host the `PROCHES` threshold is enough; across hosts equal deadlines are
      // required and the subjects must reach `IDENTIQUES`.
      if (meme_hote ? proches(p.mots(i), p.mots(*j), PROCHES)
                    : (a.echeance && b.echeance && proches(p.mots(i), p.mots(*j), IDENTIQUES)))
        base = *j;
    }
    if (!base) continue;
    p.plier(i, *base, false);
    // The base may have gained a documents address or a deadline.
    ranger(*base);
  }
}

}  // namespace

std::optional<std::string> cle_de_dossier(std::string_view adresse) { return lire_dossier(adresse).cle; }

bool objets_proches(std::string_view a, std::string_view b, double seuil) {
  return proches(mots_de_l_objet(a), mots_de_l_objet(b), seuil);
}

// The passes on exact keys run before the comparison of subjects. The address pass follows the
// procedure pass and so sees the addresses that merges have filled in.
std::vector<Avis> dedoublonner(std::vector<Avis> avis) {
  Pliage p(trier_et_garder_le_dernier(std::move(avis)));
  suivre_les_liens(p);
  par_cle(p, [&](std::size_t i) { return p.avis(i).procedure; });
  par_cle(p, [&](std::size_t i) { return p.dossier(i).cle; });
  plier_les_flux(p);
  return std::move(p).gardes();
}

}  // namespace orvalin::tenders::domain
