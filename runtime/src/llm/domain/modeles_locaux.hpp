#pragma once
// The closed catalogue of local models: a model outside it is never loaded, and
// a new model enters by one more entry, without code.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvalin::llm::domain {

// One gibibyte: the unit of the catalogue's memory needs and of the disk margin.
inline constexpr std::uint64_t GIO = 1073741824ULL;

// The model hub the catalogue's files are downloaded from, unless the
// workstation is told another one (a test bench's, a mirror).
inline constexpr std::string_view HUB_DES_MODELES = "https://huggingface.co";

// The pinned build of the local server, which names its folders.
inline constexpr std::string_view BUILD_LLAMA = "b11524";

// One catalogue entry.
struct ModeleLocal {
  std::string id;
  std::string depot_hf;
  std::string fichier;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::uint64_t octets = 0;
  bool raisonnement_coupe = true;
  std::string nom{};
  std::string revision{"main"};
  std::string licence{};
  std::uint64_t vram_requise = 0;
  std::uint64_t ram_requise = 0;
  std::shared_ptr<const ModeleLocal> projecteur{};
  std::string fichier_distant{};

  // The download address on the model hub `hub` (scheme and host, with an
  // optional path before the repository).
  std::string url(std::string_view hub = HUB_DES_MODELES) const;
};

// The catalogue's entries by id.
const std::map<std::string, ModeleLocal, std::less<>>& CATALOGUE();

// Test benches only: adds (or replaces) one entry, so that a bench can carry
// a small model file with its real digest. Called before any other thread
// reads the catalogue.
void inscrire_un_modele_d_essai(ModeleLocal modele);

// The entry of `id`, or nothing outside the catalogue.
std::optional<ModeleLocal> modele_du_catalogue(std::string_view id);

// The model announced and found by default.
inline constexpr std::string_view MODELE_PAR_DEFAUT = "qwen3.5-9b";

// The hub models offered, in order: (id sent as `model`, label).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> MODELES_HUB{{
    {"gpt-5.6-luna", "GPT Luna"},
    {"gpt-5.6-terra", "GPT Terra"},
    {"gpt-5-mini", "GPT mini"},
    {"mistral-large", "Mistral Large"},
}};

}  // namespace orvalin::llm::domain
