// The shipped drafting data holds: every file reads, keeps its keys and the
// rules the code expects of them, the card's plan builds, every French text is
// spelt right, and the list of cited references is up to date. The checker
// itself is tried on broken copies of a small sound data folder.

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agents/verification_des_donnees.hpp"
#include "commun/commun.hpp"
#include "kernel/kernel.hpp"
#include "platform/platform.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/processus.hpp"

namespace {
namespace fs = std::filesystem;
namespace dl = orvalin::tests::donnees_livrees;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using orvalin::tests::lire_fichier;

std::string en_lignes(const std::vector<std::string>& lignes) {
  std::string sortie;
  for (const auto& l : lignes) sortie += "  " + l + "\n";
  return sortie;
}

// The checkout holding the data folder: the folder ORVALIN_DONNEES names
// when it is a checkout's runtime/data, else the one the tests were built from.
fs::path racine_du_depot(const fs::path& donnees) {
  const fs::path depot = donnees.parent_path().parent_path();
  if (fs::is_directory(depot / "runtime" / "tests" / "agents") && fs::is_directory(depot / "docs")) return depot;
  return orvalin::tests::dossier_des_tests().parent_path().parent_path();
}

class DonneesLivrees : public ::testing::Test {
 protected:
  const fs::path donnees = fs::weakly_canonical(orvalin::platform::dossier_des_donnees());
  const fs::path depot = racine_du_depot(donnees);
};

TEST_F(DonneesLivrees, chaque_fichier_se_lit_et_tient_les_regles_du_code) {
  const auto fautes = dl::fautes(donnees);
  EXPECT_TRUE(fautes.empty()) << fautes.size() << " faute(s) dans les données de rédaction de " << donnees.string()
                              << " (fichier : clé : faute) :\n"
                              << en_lignes(fautes);
}

TEST_F(DonneesLivrees, chaque_texte_francais_est_bien_orthographie) {
  const auto textes = dl::textes_francais(donnees);
  const fs::path lexiques = depot / "runtime" / "tests" / "agents" / "lexique";
  const auto inconnus = dl::mots_inconnus(textes, dl::mots_des_lexiques(lexiques));
  EXPECT_TRUE(inconnus.empty())
      << inconnus.size() << " mot(s) que hunspell -d fr_FR ne connaît pas, sur " << textes.size() << " textes :\n"
      << en_lignes(inconnus)
      << "Corrigez le texte ; un mot juste du métier (vocabulaire, sigle, nom de produit) s'ajoute seul sur sa ligne, "
         "écrit comme dans le texte, à "
      << (lexiques / "<métier>.txt").string() << " (sigles communs : commun.txt).";
}

TEST_F(DonneesLivrees, la_liste_des_references_citees_est_a_jour) {
  const fs::path document = depot / "docs" / "references-citees.md";
  const std::string texte = lire_fichier(document);
  std::vector<std::string> manques;
  std::set<std::string> sources;
  for (const auto& [source, ids] : dl::references_citees(donnees)) {
    sources.insert(source);
    const auto titre = texte.find("\n## " + source + "\n");
    if (titre == std::string::npos) {
      manques.push_back("référence « " + source + " » absente");
      continue;
    }
    const auto suivant = texte.find("\n## ", titre + 1);
    const std::string_view section = std::string_view(texte).substr(titre, suivant - titre);
    for (const auto& id : ids)
      if (section.find("`" + id + "`") == std::string::npos)
        manques.push_back("« " + id + " » absent sous « " + source + " »");
  }
  std::istringstream lignes(texte);
  for (std::string ligne; std::getline(lignes, ligne);)
    if (ligne.starts_with("## ") && !sources.contains(ligne.substr(3)))
      manques.push_back("« " + ligne.substr(3) + " » n'est plus citée par la bibliothèque");
  EXPECT_TRUE(manques.empty())
      << document.string() << " n'est pas à jour (" << manques.size() << " manque(s)) :\n"
      << en_lignes(manques)
      << "Régénérez-le : python3 scripts/references_citees.py (depuis la racine du dépôt), puis committez le document.";
}

// A sound data folder the checker finds nothing in: the shipped card with a
// small plan, every trade with a frame and its library files, the links and
// the engagement types.
class DonneesSaines {
 public:
  DonneesSaines() {
    fs::create_directories(dossier_ / "agents" / "fiches");
    ecrire(dl::FICHE, fiche());
    for (const auto& [metier, fichiers] : dl::fichiers_de_bibliotheque()) {
      ecrire(references("trames/" + metier + ".toml"), trame(metier, fichiers));
      for (const auto& f : fichiers)
        ecrire(references("bibliotheque/" + metier + "/" + f + ".toml"), paragraphe(metier, f));
    }
    for (const auto& metier : dl::metiers_lies()) {
      const auto& premier = premier_fichier(metier);
      ecrire(references("liens/" + metier + ".toml"),
             "corps = \"" + metier +
                 "\"\n[[liens]]\nid = \"acces\"\ncontrainte = \"Les accès au site.\"\n"
                 "indices = [\"acces\"]\npoints = [\"" +
                 titre(premier) +
                 "\"]\n"
                 "reponse = \"{conducteur} organise les accès.\"\nparagraphe = \"" +
                 metier + "-" + premier +
                 "\"\n"
                 "contextes = [\"site_occupe\"]\n");
    }
    ecrire(references("engagements.toml"),
           "[[types]]\nid = \"delai\"\nnom = \"Délai d'intervention\"\nindices = [\"interven\"]\n"
           "gabarit = \"intervenir sous {delai}.\"\nmoyen = \"{conducteur} suit l'intervention.\"\n");
  }

  const fs::path& chemin() const { return dossier_.chemin(); }
  static std::string references(const std::string& nom) { return std::string(dl::REFERENCES) + "/" + nom; }
  static std::string titre(const std::string& fichier) { return "Point " + fichier; }
  static const std::string& premier_fichier(const std::string& metier) {
    const auto& liste = dl::fichiers_de_bibliotheque();
    return std::find_if(liste.begin(), liste.end(), [&](const auto& e) { return e.first == metier; })->second.front();
  }

 private:
  void ecrire(const std::string& nom, const std::string& contenu) { ecrire_fichier(dossier_ / nom, contenu); }

  // The shipped card, its own plan (if any) replaced by the fixture's.
  static std::string fiche() {
    toml::table carte = toml::parse_file((orvalin::platform::dossier_des_donnees() / dl::FICHE).string());
    carte.erase("redaction");
    carte.insert_or_assign("consignes", "Relève la grille avec requirements, puis appelle rediger une fois.");
    std::ostringstream texte;
    texte << carte << "\n\n[redaction]\n"
          << "systeme = \"Tu rédiges un mémoire technique.\"\n"
             "points = \"{titre} {exigences}\"\n"
             "paragraphes = \"{titre} {point} {attendu} {roles} {exigences} {profil} {deja_dit}\"\n"
             "preuves = \"{titre} {figure} {profil} {photos} Réponds {{\\\"paragraphe\\\": \\\"\\\"}}.\"\n"
             "relecture = \"{titre} {exigences} {texte}\"\n"
             "forme = \"{titres} {texte}\"\n"
             "affectation = \"{trame} {exigence}\"\n"
             "couverture = \"{exigence} {texte}\"\n"
             "attribuer = \"{point} {attendu} {exigences} {faits}\"\n"
             "reecrire = \"{point} {attendu} {texte} {exigences} {profil} {roles}\"\n"
             "choisir = \"{exigence} {sens}\"\n"
             "classer = \"{exigence} {types}\"\n"
             "rediger_libre = \"{point} {attendu} {contraintes} {matiere} {liens} {registre} {deja_dit}\"\n"
             "trames = [";
    bool premier = true;
    for (const auto& [metier, _] : dl::fichiers_de_bibliotheque()) {
      texte << (premier ? "" : ", ") << '"' << metier << '"';
      premier = false;
    }
    texte << "]\n"
             "[[redaction.rubriques]]\ntitre = \"Moyens humains et matériels\"\nmots = [\"moyen\"]\n"
             "[[redaction.rubriques]]\ntitre = \"Méthodologie d'exécution\"\nmots = [\"methode\"]\nrepli = true\n"
             "[[redaction.rubriques]]\ntitre = \"Planning et délais\"\nmots = [\"planning\"]\n"
             "[[redaction.rubriques]]\ntitre = \"Qualité, sécurité et environnement\"\nmots = [\"qualite\"]\n"
             "[[redaction.rubriques]]\ntitre = \"Clauses administratives et financières\"\nmots = [\"penalit\"]\n"
             "ecartee = true\n";
    return texte.str();
  }

  // The words of the trade's lot after its number, flattened (« œ » spelt
  // out, which a subtitle typed with « œ » never matches: its last word serves then).
  static std::string mots_du_lot(const std::string& metier) {
    const auto& lots = dl::lots_des_metiers();
    const std::string& lot =
        std::find_if(lots.begin(), lots.end(), [&](const auto& e) { return e.first == metier; })->second;
    const std::string objet = orvalin::kernel::redaction::aplatir(lot.substr(lot.find(": ") + 2));
    const std::string dernier = objet.substr(objet.rfind(' ') + 1);
    return "\"" + objet + "\"" + (dernier == objet ? "" : ", \"" + dernier + "\"");
  }

  static std::string trame(const std::string& metier, const std::vector<std::string>& fichiers) {
    std::string t = "id = \"" + metier + "\"\nnom = \"Métier " + metier +
                    "\"\nsection = \"Méthodologie d'exécution\"\nmots_du_lot = [" + mots_du_lot(metier) +
                    "]\nhors_section = [\"factur\"]\nattire = [\"dechet\"]\nsans_engagement = [\"reception\"]\n"
                    "hors_du_lot = [\"autre lot\", \"main d'œuvre\"]\n";
    for (std::size_t i = 0; i < fichiers.size(); ++i)
      t +=
          "[[points]]\ntitre = \"" + titre(fichiers[i]) +
          "\"\nattendu = \"Ce que l'acheteur attend.\"\nquestions = [\"Que demande le DCE ?\"]\npieces = [\"cctp\"]\n" +
          (i == 0 ? "site = true\n" : "") + (i == 1 ? "moyens = true\n" : "");
    t += "[[clauses]]\nid = \"acces\"\npoint = \"" + titre(fichiers[0]) +
         "\"\nquestion = \"Quels accès ?\"\nindices = [\"acces\"]\npieces = [\"cctp\", \"prevention\"]\n"
         "[roles_des_pieces]\ndiuo = \"coordonnateur\"\n";
    return t;
  }

  static std::string paragraphe(const std::string& metier, const std::string& fichier) {
    return "corps = \"" + metier + "\"\npoint = \"" + titre(fichier) + "\"\n[[paragraphes]]\nid = \"" + metier + "-" +
           fichier +
           "\"\ntexte = \"{conducteur} suit la norme NF DTU 59.1 sur {site}.\"\n"
           "variantes = [\"{materiel_nacelle} sert aux reprises, selon la NF DTU 59.1.\"]\n"
           "couvre = [\"norme\", \"reprise\"]\nsens = \"Le suivi de la norme.\"\nsources = [\"NF DTU 59.1\"]\n"
           "exige = [\"conducteur\", \"effectif_peintres\"]\ncontextes = [\"site_occupe\"]\n"
           "declencheurs = [\"acces+piece:cctp\", \"norme\"]\n";
  }

  DossierTemporaire dossier_;
};

TEST(VerificateurDesDonnees, un_dossier_sain_ne_donne_aucune_faute) {
  const DonneesSaines saines;
  const auto fautes = dl::fautes(saines.chemin());
  EXPECT_TRUE(fautes.empty()) << en_lignes(fautes);
}

// One broken copy: a file of the sound folder changed (or removed) and the
// lines the checker must then give, each naming the file and the key.
struct Cassure {
  std::string quoi;
  std::string fichier;
  std::function<std::optional<std::string>(std::string)> changer;
  std::vector<std::string> attendues;
};

std::function<std::optional<std::string>(std::string)> remplacer(std::string avant, std::string apres) {
  return [avant = std::move(avant), apres = std::move(apres)](std::string t) -> std::optional<std::string> {
    const auto p = t.find(avant);
    if (p == std::string::npos) throw std::logic_error("absent de la copie saine : " + avant);
    return t.replace(p, avant.size(), apres);
  };
}
std::optional<std::string> supprimer(const std::string&) { return std::nullopt; }

TEST(VerificateurDesDonnees, chaque_controle_se_declenche_sur_une_copie_cassee) {
  const std::string peinture = DonneesSaines::references("trames/peinture.toml");
  const std::string site = DonneesSaines::references("bibliotheque/peinture/site-et-contraintes.toml");
  const std::string phasage = DonneesSaines::references("bibliotheque/peinture/phasage-planning.toml");
  const std::string liens = DonneesSaines::references("liens/peinture.toml");
  const std::string engagements = DonneesSaines::references("engagements.toml");
  const std::string fiche = dl::FICHE;
  const std::vector<Cassure> cassures{
      {"TOML illisible",
       phasage,
       remplacer("point = \"", "point = \"\n"),
       {phasage + " : ligne 2, colonne", "TOML illisible"}},
      {"clé requise absente",
       peinture,
       remplacer("section = \"Méthodologie d'exécution\"\n", ""),
       {peinture + " : section : clé requise absente"}},
      {"point de bibliothèque hors de la trame",
       phasage,
       remplacer("point = \"Point phasage-planning\"", "point = \"Phasage\""),
       {phasage + " : point : « Phasage » n'est le titre d'aucun point de la trame",
        peinture + " : points : « Point phasage-planning » : aucun fichier de la bibliothèque ne sert ce point"}},
      {"id de paragraphe en double",
       phasage,
       remplacer("id = \"peinture-phasage-planning\"", "id = \"peinture-site-et-contraintes\""),
       {site +
        " : paragraphes n° 1 (peinture-site-et-contraintes).id : « peinture-site-et-contraintes » : déjà l'id "
        "d'un paragraphe de " +
        phasage}},
      {"nombre sans source",
       site,
       remplacer("sur {site}.", "sur {site} en 2 couches de 12 {zone}."),
       {site +
        " : paragraphes n° 1 (peinture-site-et-contraintes).sources : nombres que les sources ne portent pas : 2, 12"}},
      {"emplacement que le registre ne remplit pas",
       site,
       remplacer("sur {site}", "sur {chantier_du_client}"),
       {site +
        " : paragraphes n° 1 (peinture-site-et-contraintes).texte : {chantier_du_client} : aucune clé du registre"}},
      {"accolade seule d'un texte",
       site,
       remplacer("sert aux reprises", "sert aux {Reprises}"),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes).variantes n° 1 : accolade seule"}},
      {"champ que la passe ne donne pas",
       fiche,
       remplacer("points = \"{titre} {exigences}\"", "points = \"{titre} {exigence}\""),
       {fiche + " : redaction.points : {exigence} n'est pas un champ de sa passe (champs : exigences, titre)"}},
      {"accolade seule d'un gabarit",
       fiche,
       remplacer("couverture = \"{exigence} {texte}\"", "couverture = \"{exigence} {texte} }\""),
       {fiche + " : redaction.couverture : accolade fermante seule"}},
      {"gabarit requis absent",
       fiche,
       remplacer("choisir = \"{exigence} {sens}\"\n", ""),
       {fiche + " : redaction.choisir : clé requise absente"}},
      {"contexte inconnu",
       site,
       remplacer("contextes = [\"site_occupe\"]", "contextes = [\"hospitalier\"]"),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes).contextes : « hospitalier » : contexte inconnu"}},
      {"nature inconnue d'un déclencheur",
       site,
       remplacer("piece:cctp", "piece:dpgf"),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes).declencheurs : « piece:dpgf » : nature inconnue"}},
      {"nature inconnue d'un point",
       peinture,
       remplacer("pieces = [\"cctp\"]", "pieces = [\"pgc\"]"),
       {peinture + " : points n° 1.pieces : « pgc » : nature de pièce inconnue"}},
      {"mot du lot en capitales",
       peinture,
       remplacer("mots_du_lot = [\"peinture", "mots_du_lot = [\"Peinture"),
       {peinture + " : mots_du_lot : « Peinture et revetements muraux » : un début de mot s'écrit comme le texte "
                   "normalisé, en minuscules"}},
      {"couvre accentué",
       site,
       remplacer("couvre = [\"norme\"", "couvre = [\"échafaudage\""),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes).couvre : « échafaudage » : un début de mot"}},
      {"mot de rubrique accentué",
       fiche,
       remplacer("mots = [\"qualite\"]", "mots = [\"qualité\"]"),
       {fiche + " : redaction.rubriques n° 4.mots : « qualité » : un début de mot"}},
      {"lien vers un point absent",
       liens,
       remplacer("points = [\"Point ", "points = [\"Ailleurs "),
       {liens + " : liens n° 1 (acces).points : « Ailleurs application-des-systemes » n'est le titre d'aucun point"}},
      {"lien vers un paragraphe absent",
       liens,
       remplacer("paragraphe = \"peinture-", "paragraphe = \"aucun-"),
       {liens + " : liens n° 1 (acces).paragraphe : « aucun-application-des-systemes » n'est l'id d'aucun paragraphe"}},
      {"réponse de lien sur une clé d'élément",
       liens,
       remplacer("{conducteur} organise", "{materiel_nacelle} organise"),
       {liens + " : liens n° 1 (acces).reponse : {materiel_nacelle} : clé d'élément"}},
      {"lot qui ne choisit pas sa trame",
       peinture,
       remplacer("mots_du_lot = [\"peinture et revetements muraux\", \"muraux\"]", "mots_du_lot = [\"murs\"]"),
       {peinture + " : mots_du_lot : le lot « Lot 10 : Peinture et revêtements muraux » choisit aucune trame"}},
      {"paragraphe illisible",
       site,
       remplacer("[[paragraphes]]\n", "[[paragraphes]]\nordre = \"50\"\n"),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes) : paragraphe « peinture-site-et-contraintes » : « "
               "ordre » n'est pas un nombre entier"}},
      {"section qui n'est pas une rubrique",
       peinture,
       remplacer("section = \"Méthodologie d'exécution\"", "section = \"Méthode\""),
       {peinture + " : section : « Méthode » n'est le titre d'aucune rubrique de la fiche"}},
      {"deux points site",
       peinture,
       remplacer("moyens = true\n", "moyens = true\nsite = true\n"),
       {peinture + " : points : un seul point site = true est attendu (2)"}},
      {"trame absente",
       DonneesSaines::references("trames/vrd.toml"),
       supprimer,
       {DonneesSaines::references("trames/vrd.toml") + " : fichier : absent"}},
      {"fichier de bibliothèque absent", phasage, supprimer, {phasage + " : fichier : absent"}},
      {"fichier de bibliothèque au nom non prévu",
       DonneesSaines::references("bibliotheque/peinture/phasage.toml"),
       [](std::string) -> std::optional<std::string> {
         return "corps = \"peinture\"\npoint = \"Point phasage-planning\"\n";
       },
       {DonneesSaines::references("bibliotheque/peinture/phasage.toml") + " : fichier : nom non prévu"}},
      {"fichier de liens absent", liens, supprimer, {liens + " : fichier : absent"}},
      {"liste des métiers absente",
       fiche,
       remplacer("trames = [", "metiers = ["),
       {fiche + " : redaction.trames : clé requise absente (les métiers : carrelage, charpente_bois"}},
      {"paragraphe sans sources",
       site,
       remplacer("sources = [\"NF DTU 59.1\"]\n", ""),
       {site + " : paragraphes n° 1 (peinture-site-et-contraintes).sources : clé requise absente"}},
      {"métier absent de la fiche",
       fiche,
       remplacer("\"vrd\"]", "]"),
       {fiche + " : redaction.trames : le métier « vrd » manque"}},
      {"engagement sans gabarit",
       engagements,
       remplacer("gabarit = \"intervenir sous {delai}.\"\n", ""),
       {engagements + " : types n° 1 (delai).gabarit : clé requise absente"}},
      {"indice d'engagement accentué",
       engagements,
       remplacer("indices = [\"interven\"]", "indices = [\"Intervention\"]"),
       {engagements + " : types n° 1 (delai).indices : « Intervention » : un début de mot"}},
      {"gabarit d'engagement sur un nom inconnu",
       engagements,
       remplacer("sous {delai}", "sous {duree}"),
       {engagements + " : types n° 1 (delai).gabarit : {duree} : aucune clé du registre"}},
  };
  for (const auto& c : cassures) {
    SCOPED_TRACE(c.quoi);
    const DonneesSaines copie;
    const fs::path chemin = copie.chemin() / c.fichier;
    const auto change = c.changer(fs::exists(chemin) ? lire_fichier(chemin) : std::string());
    if (change)
      ecrire_fichier(chemin, *change);
    else
      fs::remove(chemin);
    const auto fautes = dl::fautes(copie.chemin());
    for (const auto& attendue : c.attendues)
      EXPECT_TRUE(std::any_of(fautes.begin(), fautes.end(),
                              [&](const std::string& l) { return l.find(attendue) != std::string::npos; }))
          << "attendu : " << attendue << "\nlu :\n"
          << en_lignes(fautes);
  }
}

TEST(VerificateurDesDonnees, l_orthographe_nomme_le_mot_et_sa_place_et_le_lexique_l_admet) {
  const std::vector<dl::TexteFrancais> textes{
      {"a.toml : texte", "Le conducteur de travaux vérifie la pose du BA13 chaque matin."},
      {"b.toml : sens", "Une reprise des enduitss."},
  };
  EXPECT_EQ(dl::mots_inconnus(textes, {}),
            (std::vector<std::string>{"« BA13 » : a.toml : texte", "« enduitss » : b.toml : sens"}));
  EXPECT_EQ(dl::mots_inconnus(textes, {"BA13"}), (std::vector<std::string>{"« enduitss » : b.toml : sens"}));
}

TEST(VerificateurDesDonnees, les_emplacements_et_les_champs_sont_tus_a_l_orthographe) {
  const DonneesSaines saines;
  const auto textes = dl::textes_francais(saines.chemin());
  ASSERT_FALSE(textes.empty());
  for (const auto& t : textes) {
    SCOPED_TRACE(t.lieu);
    EXPECT_EQ(t.texte.find('{'), std::string::npos);
    EXPECT_EQ(t.texte.find("paragraphe\""), std::string::npos);
  }
  const auto a_lieu = [&](const std::string& lieu) {
    return std::any_of(textes.begin(), textes.end(), [&](const dl::TexteFrancais& t) { return t.lieu == lieu; });
  };
  EXPECT_TRUE(a_lieu(std::string(dl::FICHE) + " : redaction.preuves"));
  EXPECT_TRUE(a_lieu(DonneesSaines::references("trames/peinture.toml") + " : points n° 1.attendu"));
  EXPECT_TRUE(a_lieu(DonneesSaines::references("bibliotheque/peinture/site-et-contraintes.toml") +
                     " : paragraphe peinture-site-et-contraintes.variantes"));
  EXPECT_TRUE(a_lieu(DonneesSaines::references("liens/cvc.toml") + " : lien acces.reponse"));
  EXPECT_TRUE(a_lieu(DonneesSaines::references("engagements.toml") + " : type delai.gabarit"));
}

}  // namespace
