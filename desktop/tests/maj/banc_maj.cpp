/*
 * Makes signed update material and serves it over local HTTP, so the updater can be run against
 * real signatures and controlled delivery faults. Keys and signatures come from running the
 * minisign program on files in a temporary folder, and are read back as base64. A test sets the
 * manifest and the installer on the server from its own thread, while the HTTP handlers read them
 * on the server's threads; one mutex guards that shared state. The configuration helper then
 * points an updater at the server's address, which is known only once the port is bound.
 */
#include "maj/banc_maj.hpp"

#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "commun/json.hpp"

namespace orvalin::coquille::tests {
namespace {

// Reads in binary mode so that no byte is altered. A file that cannot be opened gives an empty
// string, not an error.
std::string lire(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string en_base64(const std::string& octets) {
  // The macro's length counts the closing NUL that sodium writes: 3 bytes need 4 characters plus
  // 1, so the buffer is 5 long and is cut back to 4 below.
  std::string sortie(sodium_base64_ENCODED_LEN(octets.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(sortie.data(), sortie.size(), reinterpret_cast<const unsigned char*>(octets.data()),
                    octets.size(), sodium_base64_VARIANT_ORIGINAL);
  sortie.resize(sortie.size() - 1);  // the terminating NUL
  return sortie;
}

// Quotes one argument for the shell. Nothing can be escaped inside single quotes, so each quote
// closes the string, adds an escaped quote and opens it again: l'essai becomes 'l'\''essai'.
std::string guillemets(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

// Standard input is empty so that a program asking a question cannot hang the tests. A nonzero
// status throws, which also covers a minisign that is not installed.
void executer(const std::string& commande) {
  if (std::system((commande + " </dev/null >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("échec : " + commande);
}

}  // namespace

// -W makes a secret key without a password; otherwise generating and signing would both ask for
// one.
ClesMinisign::ClesMinisign() {
  executer("minisign -G -W -p " + guillemets((dossier_ / "cle.pub").string()) + " -s " +
           guillemets((dossier_ / "cle.sec").string()));
}

std::string ClesMinisign::publique_en_base64() const { return en_base64(lire(dossier_ / "cle.pub")); }

std::string ClesMinisign::signer(const std::string& contenu, const std::string& commentaire_de_confiance,
                                 bool ancienne_forme) const {
  // Each call reuses the same two file names, so signatures from one key pair must be made one
  // after the other, although the method is const.
  const auto fichier = dossier_ / "a-signer.bin";
  orvalin::tests::ecrire_fichier(fichier, contenu);
  executer(std::string("minisign -S") + (ancienne_forme ? " -l" : "") + " -s " +
           guillemets((dossier_ / "cle.sec").string()) + " -m " + guillemets(fichier.string()) + " -x " +
           guillemets((dossier_ / "a-signer.minisig").string()) + " -t " + guillemets(commentaire_de_confiance));
  return en_base64(lire(dossier_ / "a-signer.minisig"));
}

ServeurMaj::ServeurMaj() {
  serveur_.Get("/orvalin-desktop/latest.json", [this](const httplib::Request&, httplib::Response& res) {
    std::lock_guard verrou(verrou_);
    res.status = statut_manifeste_;
    res.set_content(manifeste_, "application/json");
  });
  serveur_.Get("/installateur.bin", [this](const httplib::Request& req, httplib::Response& res) {
    // Counted before the delivery mode is looked at, so a request answered with 404 counts too.
    ++telechargements_;
    std::lock_guard verrou(verrou_);
    accepte_ = req.get_header_value("Accept");
    // Copies, because the providers below run after this handler has returned and released the
    // lock. A later call to installateur() therefore cannot change a delivery already under way.
    const auto octets = octets_;
    const auto morceau = morceau_;
    const auto pause = pause_;
    switch (livraison_) {
      case Livraison::ABSENTE:
        res.status = 404;
        res.set_content("absent", "text/plain");
        return;
      case Livraison::SANS_LONGUEUR:
        // The closure counts what it has sent and ignores the offset it is given. With 300000
        // bytes in pieces of 4096, it sends 73 full pieces and one of 992, then the next call ends
        // the stream with done().
        res.set_chunked_content_provider(
            "application/octet-stream", [octets, morceau, pause, envoye = std::size_t{0}](
                                            std::size_t, httplib::DataSink& sortie) mutable {
              if (envoye >= octets.size()) {
                sortie.done();
                return true;
              }
              if (pause.count()) std::this_thread::sleep_for(pause);
              const auto n = std::min(morceau, octets.size() - envoye);
              sortie.write(octets.data() + envoye, n);
              envoye += n;
              return true;
            });
        return;
      case Livraison::NORMALE:
      case Livraison::TRONQUEE: {
        const bool tronquee = livraison_ == Livraison::TRONQUEE;
        res.set_content_provider(octets.size(), "application/octet-stream",
                                 [octets, morceau, pause, tronquee](std::size_t debut, std::size_t,
                                                                    httplib::DataSink& sortie) {
                                   // Returning false drops the connection although the full size
                                   // was announced. The test is made between pieces, so the cut
                                   // falls on the first boundary at or past half: for 300000 bytes
                                   // in pieces of 4096, after 151552 bytes.
                                   if (tronquee && debut >= octets.size() / 2) return false;
                                   if (pause.count()) std::this_thread::sleep_for(pause);
                                   const auto n = std::min(morceau, octets.size() - debut);
                                   sortie.write(octets.data() + debut, n);
                                   return true;
                                 });
        return;
      }
    }
  });
  // The system picks a free port, so several servers can run at once. Binding comes before the
  // thread starts, so port_ is set before any address is built from it; the constructor then waits
  // until the server is running.
  port_ = serveur_.bind_to_any_port("127.0.0.1");
  fil_ = std::thread([this] { serveur_.listen_after_bind(); });
  while (!serveur_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

ServeurMaj::~ServeurMaj() {
  // stop() makes the listening call return; without the join, destroying a thread that is still
  // joinable would end the whole test program.
  serveur_.stop();
  if (fil_.joinable()) fil_.join();
}

void ServeurMaj::manifeste(std::string texte, int statut) {
  std::lock_guard verrou(verrou_);
  manifeste_ = std::move(texte);
  statut_manifeste_ = statut;
}

void ServeurMaj::installateur(std::string octets, Livraison livraison, std::size_t morceau,
                              std::chrono::milliseconds pause) {
  // All four values change under one lock, so a request sees either the old delivery or the new
  // one, not a mixture.
  std::lock_guard verrou(verrou_);
  octets_ = std::move(octets);
  livraison_ = livraison;
  morceau_ = morceau;
  pause_ = pause;
}

std::string ServeurMaj::accepte_du_telechargement() const {
  std::lock_guard verrou(verrou_);
  return accepte_;
}

std::string ServeurMaj::manifeste_pour(const std::string& version, const std::string& adresse,
                                       const std::string& signature, const char* notes) {
  commun::Json m = {{"version", version},
                    {"pub_date", "2025-11-02T09:00:00Z"},
                    {"platforms", {{"linux-x86_64", {{"url", adresse}, {"signature", signature}}}}}};
  // A null pointer leaves the key out altogether, which differs from empty notes.
  if (notes) m["notes"] = notes;
  return commun::ecrire_json(m);
}

maj::ConfigurationMaj configuration_d_essai(const ServeurMaj& serveur, const std::string& cle_publique,
                                           const std::filesystem::path& dossier,
                                           const std::string& version_courante) {
  maj::ConfigurationMaj c;
  c.adresse_manifeste = serveur.adresse_manifeste();
  c.cle_publique = cle_publique;
  c.version_courante = version_courante;
  c.protocoles = "http";
  c.dossier_temporaire = dossier;
  // 1 << 20 is 1048576 bytes, well above the tests' 300000-byte payload; a test of the size limit
  // lowers it afterwards.
  c.taille_max_installateur = 1 << 20;
  return c;
}

std::size_t entrees_restantes(const std::filesystem::path& dossier) {
  std::size_t n = 0;
  // Folders count as entries too, so an empty subfolder left behind is also noticed.
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(dossier)) ++n;
  return n;
}

}  // namespace orvalin::coquille::tests
