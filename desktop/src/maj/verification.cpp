/*
 * Runs one update check and turns its outcome into a JSON report, then writes that report to a
 * file. The report is built in stages, check, download, install, and each stage returns as soon as
 * it fails or the options ask for nothing more. The writing half uses raw system calls and returns
 * 0 even when the file could not be written.
 */
#include "maj/verification.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace orvalin::coquille::maj {

commun::Json rapport_de_verification(const lib::OptionsVerification& options, const FabriqueProgramme& fabrique,
                                     const std::string& version_courante) {
  commun::Json rapport = {{"courante", version_courante}};
  auto programme = fabrique();
  if (!programme.ok()) {
    rapport["statut"] = "erreur";
    rapport["erreur"] = programme.erreur().message;
    return rapport;
  }
  auto verification = programme->verifier();
  if (!verification.ok()) {
    rapport["statut"] = "erreur";
    rapport["erreur"] = verification.erreur().message;
    return rapport;
  }
  if (!verification->has_value()) {
    rapport["statut"] = "aucune";
    return rapport;
  }
  // The outer layer is the result and the inner one the optional, so the double dereference is
  // valid only after the two returns above.
  const DescriptionMaj description = **verification;
  rapport["proposee"] = description.version;
  if (!options.installer && !options.telecharger) {
    rapport["statut"] = "disponible";
    return rapport;
  }
  auto telechargement = programme->telecharger(description);
  if (!telechargement.ok()) {
    rapport["statut"] = "refusee";
    rapport["erreur"] = telechargement.erreur().message;
    return rapport;
  }
  // The install option wins: with both options set, this return is skipped and the download goes
  // on to be installed.
  if (!options.installer) {
    rapport["statut"] = "telechargee_signature_valide";
    rapport["octets"] = telechargement->taille();
    return rapport;  // the installer's descriptor closes here: nothing stays
  }
  auto installation = programme->installer(MajPrete{description, std::move(telechargement).valeur()});
  if (!installation.ok()) {
    rapport["statut"] = "refusee";
    rapport["erreur"] = installation.erreur().message;
    return rapport;
  }
  rapport["statut"] = "installee";
  return rapport;
}

int verifier_en_ligne_de_commande(const lib::OptionsVerification& options, const FabriqueProgramme& fabrique,
                                  const std::string& version_courante) {
  const auto rapport = rapport_de_verification(options, fabrique, version_courante);
  const std::string texte = commun::ecrire_json(rapport, commun::FormeJson{true, true, 2});
  const std::string chemin = options.rapport.value_or("");
  // Created or truncated in place, never with missing folders made for it.
  const int fd = ::open(chemin.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int erreur = fd < 0 ? errno : 0;
  if (fd >= 0) {
    std::string_view reste = texte;
    while (!reste.empty() && erreur == 0) {
      // write may take only part of the text: with 100 bytes left and 60 accepted, 40 stay in
      // reste for the next turn. EINTR changes neither reste nor erreur, so the same bytes are
      // tried again.
      const ssize_t n = ::write(fd, reste.data(), reste.size());
      if (n < 0 && errno != EINTR) erreur = errno;
      if (n > 0) reste.remove_prefix(static_cast<std::size_t>(n));
    }
    // close can report an error too; it is kept only when no earlier one was seen.
    if (::close(fd) != 0 && erreur == 0) erreur = errno;
  }
  if (erreur != 0)
    std::fprintf(stderr, "[coquille] rapport de mise à jour non écrit dans %s : %s (os error %d)\n", chemin.c_str(),
                 std::strerror(erreur), erreur);
  return 0;
}

}  // namespace orvalin::coquille::maj
