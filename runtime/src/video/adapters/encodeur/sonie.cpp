/*
 * Measures the loudness of a file's first audio stream by running ffmpeg's loudnorm filter over it
 * and reading the JSON block the filter prints on the error stream. The caller gets a finite
 * number, or nothing when there is no usable measure; a run with no exit code throws as a
 * time-out.
 */
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commun/commun.hpp"
#include "platform/platform.hpp"
#include "video/adapters/encodeur/encodeur.hpp"

namespace orvalin::video::adapters {
namespace {

// loudnorm writes its numbers as JSON texts ("-16.02", "-inf"); a number is
// taken as it is.
std::optional<double> nombre_lu(const commun::Json& valeur) {
  if (valeur.is_number()) return valeur.get<double>();
  if (!valeur.is_string()) return std::nullopt;
  std::string_view texte = valeur.get_ref<const std::string&>();
  const auto blanc = texte.find_first_not_of(" \t\r\n");
  if (blanc == std::string_view::npos) return std::nullopt;
  texte.remove_prefix(blanc);
  // The blank-only case has returned above, so a last non-blank exists and the subtraction cannot
  // wrap: "-16.02\n" has size 7 and its last digit at 5, so one character goes.
  texte.remove_suffix(texte.size() - 1 - texte.find_last_not_of(" \t\r\n"));
  // std::from_chars refuses a leading plus sign.
  if (!texte.empty() && texte.front() == '+') texte.remove_prefix(1);
  double lu = 0;
  const auto fin = texte.data() + texte.size();
  const auto [ptr, ec] = std::from_chars(texte.data(), fin, lu);
  // The whole text must be a number: "12abc" stops early and is refused. "-inf" does parse, as an
  // infinity, and is left to the caller.
  if (ec != std::errc() || ptr != fin) return std::nullopt;
  return lu;
}

}  // namespace

std::optional<double> sonie_du_fichier(const std::filesystem::path& ffmpeg, const std::filesystem::path& fichier) {
  const std::vector<std::string> arguments{ffmpeg.string(), "-hide_banner", "-nostats", "-i", fichier.string(),
                                           "-map", "0:a:0?", "-af", "loudnorm=print_format=json", "-f", "null",
                                           "-"};
  const platform::SortieCapturee sortie = platform::executer_avec_delai(arguments, DELAI_DE_SONIE);
  if (!sortie.code)
    throw std::system_error(std::make_error_code(std::errc::timed_out),
                            "ffmpeg : mesure de la sonie de " + fichier.string() + " au-delà de " +
                                std::to_string(DELAI_DE_SONIE.count()) + " s");
  // The exit code says nothing useful: the block is there or it is not.
  const std::string erreur = commun::decoder_utf8(sortie.erreur);
  // The last braces are taken because the log before the block may hold others, for instance in a
  // file name.
  const auto debut = erreur.rfind('{');
  const auto fin = erreur.rfind('}');
  if (debut == std::string::npos || fin == std::string::npos || fin < debut) return std::nullopt;
  // With exceptions turned off, a malformed block comes back discarded instead of throwing.
  const commun::Json bloc = commun::Json::parse(erreur.substr(debut, fin - debut + 1), nullptr, false);
  if (bloc.is_discarded() || !bloc.is_object() || !bloc.contains("input_i")) return std::nullopt;
  const std::optional<double> sonie = nombre_lu(bloc["input_i"]);
  if (!sonie || !std::isfinite(*sonie)) return std::nullopt;  // silence measures -inf
  return sonie;
}

}  // namespace orvalin::video::adapters
