#include "knowledge/adapters/legendes.hpp"


#include <fstream>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "reseau/reseau.hpp"

namespace orvalin::knowledge::adapters {

namespace libcurl = reseau::libcurl;

namespace fs = std::filesystem;

namespace {

constexpr const char* ADRESSE_DU_FABRICANT = "https://legendes.orvalin.fr/caption";

std::string lire_octets(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux)
    throw fs::filesystem_error("lecture de l'image impossible", chemin,
                               std::error_code(errno ? errno : EIO, std::generic_category()));
  std::string octets((std::istreambuf_iterator<char>(flux)), std::istreambuf_iterator<char>());
  if (flux.bad())
    throw fs::filesystem_error("lecture de l'image impossible", chemin, std::make_error_code(std::errc::io_error));
  return octets;
}

std::string sans_blancs_autour(const std::string& texte) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(texte);
  int32_t debut = 0;
  int32_t fin = u.length();
  while (debut < fin && u_isUWhiteSpace(u.char32At(debut))) debut = u.moveIndex32(debut, 1);
  while (fin > debut && u_isUWhiteSpace(u.char32At(u.moveIndex32(fin, -1)))) fin = u.moveIndex32(fin, -1);
  std::string sortie;
  u.tempSubStringBetween(debut, fin).toUTF8String(sortie);
  return sortie;
}

// File names are bytes on this system; the service reads UTF-8.
std::string nom_utf8(const fs::path& chemin) {
  std::string sortie;
  icu::UnicodeString::fromUTF8(chemin.filename().string()).toUTF8String(sortie);
  return sortie;
}

std::size_t recevoir(char* donnees, std::size_t taille, std::size_t nombre, void* tampon) {
  static_cast<std::string*>(tampon)->append(donnees, taille * nombre);
  return taille * nombre;
}

struct Fermeture {
  void operator()(CURL* c) const { libcurl::easy_cleanup(c); }
  void operator()(curl_slist* l) const { libcurl::slist_free_all(l); }
};

// Posts one body; the answer's body, or the reason of the failure.
bool poster(const std::string& adresse, int delai_s, const std::string& corps, std::string& reponse,
            std::string& erreur) {
  std::unique_ptr<CURL, Fermeture> curl(libcurl::easy_init());
  if (!curl) {
    erreur = libcurl::echec_d_initialisation();
    return false;
  }
  std::unique_ptr<curl_slist, Fermeture> entetes(libcurl::slist_append(nullptr, "Content-Type: application/json"));
  char message[CURL_ERROR_SIZE] = {};
  libcurl::easy_setopt(curl.get(), CURLOPT_URL, adresse.c_str());
  libcurl::easy_setopt(curl.get(), CURLOPT_POST, 1L);
  libcurl::easy_setopt(curl.get(), CURLOPT_HTTPHEADER, entetes.get());
  libcurl::easy_setopt(curl.get(), CURLOPT_POSTFIELDS, corps.data());
  libcurl::easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corps.size()));
  libcurl::easy_setopt(curl.get(), CURLOPT_TIMEOUT, static_cast<long>(delai_s));
  libcurl::easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  libcurl::easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, recevoir);
  libcurl::easy_setopt(curl.get(), CURLOPT_WRITEDATA, &reponse);
  libcurl::easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
  const CURLcode code = libcurl::easy_perform(curl.get());
  if (code != CURLE_OK) {
    erreur = *message ? message : libcurl::easy_strerror(code);
    return false;
  }
  long statut = 0;
  libcurl::easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &statut);
  if (statut < 200 || statut >= 300) {
    erreur = "HTTP " + std::to_string(statut);
    return false;
  }
  return true;
}

}  // namespace

std::string adresse_du_service_de_legendes() {
  const auto env = platform::environnement_du_processus();
  if (auto v = platform::variable(env, "ORVALIN_SERVICE_LEGENDES")) return *v;
  return ADRESSE_DU_FABRICANT;
}

LegendeurDistant::LegendeurDistant(std::string adresse, int delai_s)
    : adresse_(std::move(adresse)), delai_s_(delai_s) {}

nlohmann::json LegendeurDistant::corps_de_requete(const std::vector<fs::path>& images) {
  nlohmann::json liste = nlohmann::json::array();
  for (const auto& chemin : images)
    liste.push_back({{"data", commun::base64(lire_octets(chemin))}, {"filename", nom_utf8(chemin)}, {"ocr", true}});
  return {{"images", std::move(liste)}, {"translate_to", "fr"}, {"quality", true}};
}

std::map<std::string, std::string> LegendeurDistant::descriptions_rendues(const std::vector<fs::path>& envoyes,
                                                                          const nlohmann::json& reponse) {
  std::map<std::string, std::string> resultat;
  if (!reponse.is_object()) return resultat;
  const auto it = reponse.find("descriptions");
  if (it == reponse.end() || !it->is_array()) return resultat;
  const std::size_t n = std::min(envoyes.size(), it->size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto& d = (*it)[i];
    if (!d.is_string()) continue;
    const std::string texte = sans_blancs_autour(d.get<std::string>());
    if (texte.empty() || texte.rfind("[Image", 0) == 0) continue;
    resultat[nom_utf8(envoyes[i])] = texte;
  }
  return resultat;
}

std::map<std::string, std::string> LegendeurDistant::decrire(const std::vector<fs::path>& images) const {
  auto journal = commun::journal("orvalin.knowledge");
  std::map<std::string, std::string> resultat;
  for (const auto& chemin : images) {
    std::error_code ec;
    if (!fs::is_regular_file(chemin, ec)) continue;
    const auto taille = fs::file_size(chemin, ec);
    if (ec || taille > OCTETS_MAX) continue;

    const std::vector<fs::path> envoye{chemin};
    const std::string corps = commun::ecrire_json(corps_de_requete(envoye));
    const std::string nom = nom_utf8(chemin);
    std::string reponse;
    std::string erreur;
    if (!poster(adresse_, delai_s_, corps, reponse, erreur)) {
      journal->warn("service de légendes indisponible pour {} ({})", nom, erreur);
      continue;
    }
    auto lu = commun::lire_json(reponse);
    if (!lu.ok()) {
      journal->warn("service de légendes indisponible pour {} ({})", nom, lu.erreur().message);
      continue;
    }
    for (auto& [cle, texte] : descriptions_rendues(envoye, lu.valeur())) resultat[cle] = std::move(texte);
  }
  return resultat;
}

}  // namespace orvalin::knowledge::adapters
