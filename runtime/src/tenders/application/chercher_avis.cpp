#include "tenders/application/chercher_avis.hpp"

#include <algorithm>
#include <cstdio>

namespace orvalin::tenders::application {

namespace {

constexpr const char* NOM_DE_L_OUTIL_RECHERCHE = "search_tenders";
constexpr const char* DESCRIPTION_DE_L_OUTIL_RECHERCHE =
    "Liste les avis d'appels d'offres de la veille de l'espace (BOAMP, TED, APProch), déjà collectés, jugés zone × "
    "métier et notés /10 par le code, avec leur raison, leur échéance et leurs liens. Ne touche pas au réseau : si la "
    "veille est vide ou ancienne, dis à l'utilisateur de lancer une passe depuis l'écran Veille. Les notes et "
    "recommandations sont calculées par le code : rapporte-les telles quelles.";

std::string joindre_pour_la_recherche(const std::vector<std::string>& morceaux, std::string_view entre) {
  std::string sortie;
  for (std::size_t i = 0; i < morceaux.size(); ++i) {
    if (i) sortie += entre;
    sortie += morceaux[i];
  }
  return sortie;
}

// The criteria's values among those asked, all of them when none is asked.
std::vector<std::string> restreints(const std::vector<std::string>& valeurs, const std::vector<std::string>& demandes) {
  if (demandes.empty()) return valeurs;
  std::vector<std::string> gardes;
  for (const auto& v : valeurs)
    if (std::find(demandes.begin(), demandes.end(), v) != demandes.end()) gardes.push_back(v);
  return gardes;
}

std::vector<std::string> mots_de(const std::string& texte) {
  std::vector<std::string> mots;
  std::size_t i = 0;
  while (i < texte.size()) {
    const auto debut = texte.find_first_not_of(' ', i);
    if (debut == std::string::npos) break;
    const auto fin = texte.find(' ', debut);
    mots.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    i = fin == std::string::npos ? texte.size() : fin;
  }
  return mots;
}

std::string une_decimale(double valeur) {
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%.1f", valeur);
  return tampon;
}

std::string rangee(const Ligne& l) {
  const Avis& a = l.avis;
  std::string delai;
  for (const auto& m : l.note.motifs)
    if (m.critere == "delai") delai = m.texte;
  const std::string lieu = a.lieu.empty() ? joindre_pour_la_recherche(a.departements, ", ") : a.lieu;
  std::string texte = "- [" + a.id + "] " + a.objet + " — " + a.acheteur + " · " + lieu + " · " + delai;
  if (a.montant) texte += " · " + euros(*a.montant);
  const std::string nature = a.nature == Nature::projet ? std::string("PROJET d'achat (pas encore de consultation)")
                                                        : std::string(code_de_recommandation(l.note.recommandation));
  texte += "\n  note " + une_decimale(l.note.basse) + "/10 (" + nature + ") : " + l.note.raison() + " ; avis : " +
           a.url_avis;
  if (!a.url_dossier.empty()) texte += " ; dossier : " + a.url_dossier;
  return texte;
}

}  // namespace

void LecteurDeVeille::brancher(Lecteur lecteur, Aujourdhui aujourd_hui) {
  std::lock_guard garde(verrou_);
  lecteur_ = std::move(lecteur);
  aujourd_hui_ = std::move(aujourd_hui);
}

std::optional<LecteurDeVeille::Lecture> LecteurDeVeille::lire() const {
  Lecteur lecteur;
  Aujourdhui aujourd_hui;
  {
    std::lock_guard garde(verrou_);
    lecteur = lecteur_;
    aujourd_hui = aujourd_hui_;
  }
  if (!lecteur) return std::nullopt;
  auto [magasin, criteres] = lecteur();
  return Lecture{std::move(magasin), std::move(criteres), aujourd_hui ? aujourd_hui() : jour_local()};
}

const kernel::Modele& args_avis() {
  static const kernel::Modele modele =
      kernel::modele("ArgsAvis")
          .champ("view", kernel::enumere({"a_trier", "suivis", "ecartes"})
                             .optionnel("a_trier")
                             .description("a_trier (par défaut), suivis ou ecartes."))
          .champ("departments", kernel::liste(kernel::texte())
                                    .optionnel(commun::Json::array())
                                    .description("Restreindre à ces départements (parmi ceux de la veille)."))
          .champ("trades", kernel::liste(kernel::texte())
                               .optionnel(commun::Json::array())
                               .description("Restreindre à ces corps d'état (ex. peinture)."))
          .champ("query", kernel::texte().optionnel("").description("Mots à trouver dans l'objet de l'avis ; vide : tous."))
          .champ("limit", kernel::entier().min(1).max(100).optionnel(LIMITE).description("Nombre d'avis au plus."));
  return modele;
}

ChercherAvis::ChercherAvis(std::shared_ptr<LecteurDeVeille> lecteur)
    : OutilGenerique(NOM_DE_L_OUTIL_RECHERCHE, DESCRIPTION_DE_L_OUTIL_RECHERCHE, kernel::Effet::LECTURE, args_avis()),
      lecteur_(std::move(lecteur)) {}

kernel::ResultatOutil ChercherAvis::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil&) {
  const auto lecture = lecteur_ ? lecteur_->lire() : std::nullopt;
  if (!lecture) return echec("la veille des appels d'offres n'est pas disponible ici.");
  const Criteres& criteres = lecture->criteres;

  const std::vector<std::string> metiers = a.textes("trades");
  std::vector<std::string> hors;
  for (const auto& m : metiers)
    if (std::find(criteres.familles.begin(), criteres.familles.end(), m) == criteres.familles.end() &&
        std::find(hors.begin(), hors.end(), m) == hors.end())
      hors.push_back(m);
  if (!hors.empty())
    return echec(
        "corps d'état hors de la veille de l'espace : " + joindre_pour_la_recherche(hors, ", ") +
        ". Valeurs admises (identifiants, tels quels) : " +
        (criteres.familles.empty() ? std::string("aucune") : joindre_pour_la_recherche(criteres.familles, ", ")) + ".");

  Criteres etroits = criteres;
  etroits.departements = restreints(criteres.departements, a.textes("departments"));
  etroits.familles = restreints(criteres.familles, metiers);

  const std::string vue = a.texte("view");
  const Liste l = liste(*lecture->magasin, etroits, lecture->aujourd_hui, vue);
  const auto mots = mots_de(normaliser(a.texte("query")));
  const auto limite = static_cast<std::size_t>(a.entier("limit"));
  std::vector<const Ligne*> gardees;
  for (const auto& ligne : l.lignes) {
    if (gardees.size() >= limite) break;
    const std::string titre = normaliser(ligne.avis.objet);
    if (std::all_of(mots.begin(), mots.end(), [&](const std::string& m) { return titre.find(m) != std::string::npos; }))
      gardees.push_back(&ligne);
  }

  std::optional<Instant> derniere;
  for (const auto& [nom, p] : lecture->magasin->passes())
    if (!derniere || p.moment > *derniere) derniere = p.moment;
  int masques = 0;
  for (const auto& [raison, n] : l.masques) masques += n;
  const std::string entete =
      "Veille : " +
      (etroits.departements.empty() ? std::string("aucun département")
                                    : joindre_pour_la_recherche(etroits.departements, ", ")) +
      " ; " +
      (etroits.familles.empty() ? std::string("aucun corps d état")
                                : joindre_pour_la_recherche(etroits.familles, ", ")) +
      " ; dernière passe : " +
      (derniere ? commun::texte_iso(Jour(std::chrono::floor<std::chrono::days>(*derniere))) : std::string("jamais")) +
      " ; vue " + l.vue + " : " + std::to_string(gardees.size()) + " avis (à trier " +
      std::to_string(l.compte("a_trier")) + ", suivis " + std::to_string(l.compte("suivis")) +
      ", masqués par le juge " + std::to_string(masques) + ").";

  kernel::ResultatOutil r{.ok = true, .mutation = false, .tiers = true};
  if (gardees.empty()) {
    r.contenu = entete + "\nAucun avis ne répond à ces critères.";
    r.provenance = "veille des appels d'offres";
    return r;
  }
  std::vector<std::string> rangees;
  for (const auto* g : gardees) rangees.push_back(rangee(*g));
  r.contenu = entete + "\n" + joindre_pour_la_recherche(rangees, "\n");
  r.provenance = "veille des appels d'offres (BOAMP, TED, APProch)";
  return r;
}

}  // namespace orvalin::tenders::application
