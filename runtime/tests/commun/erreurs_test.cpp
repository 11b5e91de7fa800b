#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ios>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

namespace fs = std::filesystem;

// The sentence of the exception `lancer` throws.
std::string phrase_de(const std::function<void()>& lancer) {
  try {
    lancer();
  } catch (const std::exception& e) {
    return phrase_d_exception(e);
  }
  ADD_FAILURE() << "rien n'a été lancé";
  return {};
}

TEST(PhraseDException, chaque_genre_d_exception_a_sa_phrase_en_francais) {
  const std::string interne = "erreur interne du runtime";
  struct Cas {
    const char* genre;
    std::function<void()> lancer;
    std::string attendue;
  };
  const std::vector<Cas> cas{
      {"la nôtre garde son message", [] { throw std::runtime_error("grille illisible : ligne 3"); },
       "grille illisible : ligne 3"},
      {"la nôtre, logique, aussi", [] { throw std::logic_error("réponse tenders : un objet est attendu"); },
       "réponse tenders : un objet est attendu"},
      {"une erreur dite donne sa phrase, pas son détail",
       [] { throw ErreurDite("INSERT INTO avis (database or disk is full)", "le disque est plein"); },
       "le disque est plein"},
      {"mémoire", [] { throw std::bad_alloc(); }, "la mémoire a manqué pour mener l'opération à bien"},
      {"tableau trop grand", [] { throw std::bad_array_new_length(); },
       "la mémoire a manqué pour mener l'opération à bien"},
      {"système de fichiers, un chemin",
       [] {
         throw fs::filesystem_error("cannot create directories", "/srv/devis",
                                    std::make_error_code(std::errc::no_space_on_device));
       },
       "disque plein : /srv/devis"},
      {"système de fichiers, deux chemins",
       [] {
         throw fs::filesystem_error("cannot rename", "/srv/a.pdf", "/mnt/b.pdf",
                                    std::make_error_code(std::errc::cross_device_link));
       },
       "déplacement impossible d'un disque à l'autre : /srv/a.pdf → /mnt/b.pdf"},
      {"le vrai système de fichiers", [] { (void)fs::file_size("/nulle-part/orvalin-essai.pdf"); },
       "fichier ou dossier introuvable : /nulle-part/orvalin-essai.pdf"},
      {"système, avec notre contexte",
       [] { throw std::system_error(EACCES, std::generic_category(), "ouverture de /srv/devis.pdf"); },
       "ouverture de /srv/devis.pdf : accès refusé"},
      {"système, quota", [] { throw std::system_error(EDQUOT, std::system_category(), "écriture du journal"); },
       "écriture du journal : disque plein"},
      {"système, sans contexte",
       [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
       "ressource momentanément indisponible"},
      {"système, contexte de la bibliothèque",
       [] { throw std::system_error(EMFILE, std::system_category(), "std::thread::_M_start_thread"); },
       "trop de fichiers ouverts"},
      {"système, code sans mot à nous", [] { throw std::system_error(200, std::generic_category(), "lecture du port"); },
       "lecture du port : erreur du système n° 200"},
      {"flux de la bibliothèque", [] { throw std::ios_base::failure("basic_ios::clear"); }, interne},
      {"JSON, lecture", [] { [[maybe_unused]] const Json lu = Json::parse("{\"a\": "); }, "une donnée JSON n'a pas la forme attendue"},
      {"JSON, type", [] { (void)Json("texte").get<int>(); }, "une donnée JSON n'a pas la forme attendue"},
      {"JSON, clé", [] { (void)Json::object().at("manque"); }, "une donnée JSON n'a pas la forme attendue"},
      {"stoi", [] { (void)std::stoi("douze"); }, interne},
      {"map::at", [] { (void)std::map<int, int>().at(1); }, interne},
      {"substr", [] { (void)std::string("abc").substr(5); }, interne},
      {"vector::reserve", [] { std::vector<int>().reserve(std::vector<int>().max_size() + 1); }, interne},
      {"optional vide", [] { (void)std::optional<int>().value(); }, interne},
      {"fonction vide", [] { std::function<void()>()(); }, interne},
      {"pointeur faible expiré", [] { (void)std::shared_ptr<int>(std::weak_ptr<int>()); }, interne},
      {"expression régulière", [] { (void)std::regex("[z-a]"); }, interne},
      {"message vide", [] { throw std::runtime_error(""); }, interne},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.genre);
    const std::string phrase = phrase_de(c.lancer);
    EXPECT_EQ(phrase, c.attendue);
    // No C++ name, whatever the exception.
    EXPECT_EQ(phrase.find("::"), std::string::npos);
    EXPECT_EQ(phrase.find("_error"), std::string::npos);
  }
}

TEST(PhraseDException, une_erreur_dite_se_copie_avec_ses_deux_textes) {
  const ErreurDite originale("UPDATE avis SET etat = ?1 (database is locked)", "le fichier est occupé");
  const ErreurDite copie = originale;
  EXPECT_STREQ(copie.what(), "UPDATE avis SET etat = ?1 (database is locked)");
  EXPECT_STREQ(copie.phrase(), "le fichier est occupé");
  // The log still names the type.
  EXPECT_EQ(texte_d_exception(copie).rfind("orvalin::commun::ErreurDite: UPDATE avis", 0), 0u) << texte_d_exception(copie);
}

}  // namespace
}  // namespace orvalin::commun
