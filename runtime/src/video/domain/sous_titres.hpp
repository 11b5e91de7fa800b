#pragma once
// The captions of the voice-over, as pure rules: the words a line says share
// out its spoken span by their syllable weight, then gather into short pages.
// No speech is recognised: the words are those code gave the voice. Where the
// speech lies in a line's samples is read from its loudness.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalin::video::domain {

// A page whose words already span more than this takes no further word.
inline constexpr double FENETRE_S = 1.2;
inline constexpr std::size_t MOTS_PAR_PAGE = 4;
// A page stays this long after its last word, unless the next one starts earlier.
inline constexpr double TENUE_S = 0.4;
// The share of the loudest 10 ms window above which a window is speech.
inline constexpr double SEUIL_PAROLE = 0.04;
// Weight added to a word ending with ",", ";" or ":", and with ".", "!", "?" or "…".
inline constexpr double PAUSE_VIRGULE = 1.0;
inline constexpr double PAUSE_PHRASE = 2.0;
inline constexpr double SYLLABES_PAR_CHIFFRE = 1.5;

// One timed word, seconds from the start of the video.
struct Mot {
  std::string texte;
  double debut = 0.0;
  double fin = 0.0;
  bool operator==(const Mot&) const = default;
};

// One caption page: its words in order and when it shows.
struct Page {
  std::vector<Mot> mots{};
  double debut = 0.0;
  double fin = 0.0;
  // The words' texts joined by one space.
  std::string texte() const;
  bool operator==(const Page&) const = default;
};

// The text's words (split on white space) spread over [debut, fin] by their
// weight: vowel runs, 1.5 a digit, at least 1, plus the pause of a final
// punctuation mark, which thus lies at the word's end.
std::vector<Mot> mots_horodates(std::string_view texte, double debut, double fin);

// The words paged: neighbouring numbers welded into one word (a phone number
// in groups, 1 250), then at most 4 words a page, a page closed by a word
// ending a sentence or once its words span more than FENETRE_S.
std::vector<Page> pages(const std::vector<Mot>& mots);

// The samples of a WAV as read from its file: `donnees` holds its frames,
// channels interleaved, `largeur` bytes a sample.
struct Echantillons {
  int frequence = 0;
  int canaux = 0;
  int largeur = 0;
  std::string_view donnees{};
};

// (start, end) of the speech in seconds: from the first to the last 10 ms
// window louder than SEUIL_PAROLE of the loudest one. The whole length
// (0, duration) when the samples are not 16-bit, or are empty or silent.
std::pair<double, double> bornes_des_echantillons(const Echantillons& echantillons);

}  // namespace orvalin::video::domain
