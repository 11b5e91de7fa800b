#include "knowledge/adapters/lignes_csv.hpp"

namespace orvalin::knowledge::adapters {

std::vector<std::vector<std::string>> lignes_csv(std::string_view texte, char delimiteur) {
  std::vector<std::vector<std::string>> lignes;
  std::vector<std::string> ligne;
  ChampsCsv champs(texte, delimiteur);
  for (ChampsCsv::Champ champ; champs.suivant(champ);) {
    ligne.emplace_back(champ.valeur);
    if (!champ.fin_de_ligne) continue;
    lignes.push_back(std::move(ligne));
    ligne.clear();
  }
  return lignes;
}

ChampsCsv::ChampsCsv(std::string_view texte, char delimiteur) : texte_(texte), delimiteur_(delimiteur) {}

bool ChampsCsv::suivant(Champ& champ) {
  const std::size_t n = texte_.size();
  champ.copie = false;
  if (i_ >= n) {
    // A row that ends on a delimiter ends with an empty field.
    if (!encore_) return false;
    champ.valeur = texte_.substr(n);
    champ.fin_de_ligne = true;
    encore_ = false;
    return true;
  }
  const char* const octets = texte_.data();
  if (octets[i_] == '"') {
    const std::size_t fermant = texte_.find('"', i_ + 1);
    if (fermant == std::string_view::npos) {
      // An unclosed quote runs to the end of the text.
      guillemet_ouvert_ = i_;
      champ.valeur = texte_.substr(i_ + 1);
      i_ = n;
      finir(champ);
      return true;
    }
    const std::size_t apres = fermant + 1;
    const char suite = apres < n ? octets[apres] : '\0';
    if (apres < n && (suite == '"' || (suite != delimiteur_ && suite != '\n' && suite != '\r'))) {
      // A doubled quote, or text after the closing quote: the field is not
      // a piece of the text.
      lire_en_copie(champ);
      return true;
    }
    champ.valeur = texte_.substr(i_ + 1, fermant - i_ - 1);
    i_ = apres;
    finir(champ);
    return true;
  }
  std::size_t j = i_;
  while (j < n && octets[j] != delimiteur_ && octets[j] != '\n' && octets[j] != '\r') ++j;
  champ.valeur = texte_.substr(i_, j - i_);
  i_ = j;
  finir(champ);
  return true;
}

void ChampsCsv::lire_en_copie(Champ& champ) {
  copie_.clear();
  bool entre_guillemets = false;
  std::size_t ouvert = i_;
  const std::size_t n = texte_.size();
  for (; i_ < n; ++i_) {
    const char c = texte_[i_];
    if (entre_guillemets) {
      if (c == '"') {
        if (i_ + 1 < n && texte_[i_ + 1] == '"') {
          copie_ += '"';
          ++i_;
        } else {
          entre_guillemets = false;
        }
      } else {
        copie_ += c;
      }
      continue;
    }
    if (c == '"' && copie_.empty()) {
      entre_guillemets = true;
      ouvert = i_;
    } else if (c == delimiteur_ || c == '\n' || c == '\r') {
      break;
    } else {
      copie_ += c;
    }
  }
  if (entre_guillemets) guillemet_ouvert_ = ouvert;
  champ.valeur = copie_;
  champ.copie = true;
  finir(champ);
}

void ChampsCsv::finir(Champ& champ) {
  const std::size_t n = texte_.size();
  if (i_ >= n) {
    champ.fin_de_ligne = true;
    encore_ = false;
    return;
  }
  const char c = texte_[i_++];
  if (c == delimiteur_) {
    champ.fin_de_ligne = false;
    encore_ = true;
    return;
  }
  // "\r\n" is one line end.
  if (c == '\r' && i_ < n && texte_[i_] == '\n') ++i_;
  champ.fin_de_ligne = true;
  encore_ = false;
}

}  // namespace orvalin::knowledge::adapters
