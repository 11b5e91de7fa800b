#include "llm/adapters/transfert.hpp"

#include "reseau/reseau.hpp"

namespace orvalin::llm::adapters {

namespace libcurl = reseau::libcurl;

namespace {

using Horloge = std::chrono::steady_clock;

// Filled by libcurl's callbacks during libcurl::multi_perform, on the caller's thread.
struct Reception {
  std::string tampon{};
  Horloge::time_point derniere_activite = Horloge::now();
};

std::size_t recevoir_corps(char* octets, std::size_t taille, std::size_t n, void* donnees) {
  auto* r = static_cast<Reception*>(donnees);
  r->tampon.append(octets, taille * n);
  r->derniere_activite = Horloge::now();
  return taille * n;
}

std::size_t recevoir_entete(char*, std::size_t taille, std::size_t n, void* donnees) {
  static_cast<Reception*>(donnees)->derniere_activite = Horloge::now();
  return taille * n;
}

// Owns the easy and multi handles and the header list, released in the order
// libcurl asks for, however the transfer ends.
class Transfert {
 public:
  Transfert() : multi_(libcurl::multi_init()), easy_(libcurl::easy_init()) {}
  ~Transfert() {
    if (ajoute_) libcurl::multi_remove_handle(multi_, easy_);
    if (easy_) libcurl::easy_cleanup(easy_);
    if (multi_) libcurl::multi_cleanup(multi_);
    libcurl::slist_free_all(entetes_);
  }
  Transfert(const Transfert&) = delete;
  Transfert& operator=(const Transfert&) = delete;

  bool pret() const { return multi_ && easy_; }
  CURLM* multi() const { return multi_; }
  CURL* easy() const { return easy_; }
  void entete(const std::string& ligne) { entetes_ = libcurl::slist_append(entetes_, ligne.c_str()); }
  curl_slist* entetes() const { return entetes_; }
  bool ajouter() {
    ajoute_ = libcurl::multi_add_handle(multi_, easy_) == CURLM_OK;
    return ajoute_;
  }

  long statut() const {
    long code = 0;
    libcurl::easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

 private:
  CURLM* multi_;
  CURL* easy_;
  curl_slist* entetes_ = nullptr;
  bool ajoute_ = false;
};

IssueHttp echec(std::string erreur, int code_curl, long statut) {
  IssueHttp issue;
  issue.etat = IssueHttp::Etat::ECHEC_RESEAU;
  issue.erreur = std::move(erreur);
  issue.code_curl = code_curl;
  issue.statut = statut;
  return issue;
}

IssueHttp avec_etat(IssueHttp::Etat etat, long statut) {
  IssueHttp issue;
  issue.etat = etat;
  issue.statut = statut;
  return issue;
}

}  // namespace

IssueHttp poster_en_flux(const RequeteHttp& requete, const kernel::EvenementArret& arret,
                         const std::function<Suite(std::string_view)>& sur_morceau, std::size_t erreur_max) {
  Transfert t;
  if (!t.pret()) return echec(libcurl::echec_d_initialisation(), 0, 0);

  Reception reception;
  char erreur_curl[CURL_ERROR_SIZE] = {};
  for (const auto& e : requete.entetes) t.entete(e);
  // No "Expect: 100-continue" round trip before a large body.
  t.entete("Expect:");

  CURL* e = t.easy();
  libcurl::easy_setopt(e, CURLOPT_URL, requete.adresse.c_str());
  libcurl::easy_setopt(e, CURLOPT_POST, 1L);
  libcurl::easy_setopt(e, CURLOPT_POSTFIELDS, requete.corps.data());
  libcurl::easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps.size()));
  libcurl::easy_setopt(e, CURLOPT_HTTPHEADER, t.entetes());
  libcurl::easy_setopt(e, CURLOPT_WRITEFUNCTION, recevoir_corps);
  libcurl::easy_setopt(e, CURLOPT_WRITEDATA, &reception);
  libcurl::easy_setopt(e, CURLOPT_HEADERFUNCTION, recevoir_entete);
  libcurl::easy_setopt(e, CURLOPT_HEADERDATA, &reception);
  libcurl::easy_setopt(e, CURLOPT_ERRORBUFFER, erreur_curl);
  libcurl::easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  libcurl::easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl::easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  libcurl::easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(requete.delai.count()));
  if (!t.ajouter()) return echec(libcurl::echec_d_initialisation(), 0, 0);

  std::string corps_d_erreur;
  for (;;) {
    int actifs = 0;
    const CURLMcode mc = libcurl::multi_perform(t.multi(), &actifs);
    if (mc != CURLM_OK) return echec(libcurl::multi_strerror(mc), static_cast<int>(mc), t.statut());

    if (!reception.tampon.empty()) {
      const long statut = t.statut();
      std::string recu;
      recu.swap(reception.tampon);
      if (statut >= 300) {
        corps_d_erreur.append(recu, 0, erreur_max - corps_d_erreur.size());
        if (corps_d_erreur.size() >= erreur_max) {
          auto issue = avec_etat(IssueHttp::Etat::REFUSE, statut);
          issue.corps_d_erreur = std::move(corps_d_erreur);
          return issue;
        }
      } else {
        const std::string_view vue(recu);
        for (std::size_t pos = 0; pos < vue.size();) {
          if (arret.est_leve()) return avec_etat(IssueHttp::Etat::ARRETE, statut);
          const auto piece = vue.substr(pos, MORCEAU_MAX);
          pos += piece.size();
          if (sur_morceau(piece) == Suite::ABANDONNER) return avec_etat(IssueHttp::Etat::ABANDONNE, statut);
        }
      }
    }

    int restants = 0;
    while (CURLMsg* message = libcurl::multi_info_read(t.multi(), &restants)) {
      if (message->msg != CURLMSG_DONE) continue;
      const long statut = t.statut();
      const CURLcode code = message->data.result;
      if (arret.est_leve()) return avec_etat(IssueHttp::Etat::ARRETE, statut);
      if (code != CURLE_OK)
        return echec(erreur_curl[0] ? std::string(erreur_curl) : std::string(libcurl::easy_strerror(code)),
                     static_cast<int>(code), statut);
      if (statut >= 300 || statut < 200) {
        auto issue = avec_etat(IssueHttp::Etat::REFUSE, statut);
        issue.corps_d_erreur = std::move(corps_d_erreur);
        return issue;
      }
      return avec_etat(IssueHttp::Etat::TERMINE, statut);
    }

    if (arret.est_leve()) return avec_etat(IssueHttp::Etat::ARRETE, t.statut());
    if (Horloge::now() - reception.derniere_activite > requete.delai)
      return echec("délai de lecture dépassé : rien reçu depuis " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(requete.delai).count()) +
                       " ms",
                   0, t.statut());
    libcurl::multi_poll(t.multi(), nullptr, 0, static_cast<int>(VEILLE_D_ARRET.count()), nullptr);
  }
}

}  // namespace orvalin::llm::adapters
