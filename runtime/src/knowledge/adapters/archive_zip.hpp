#pragma once
// The zip container of DOCX and XLSX files, opened read-only and checked
// before anything is extracted, and its XML parts read as streams with the
// network and external entities off.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/adapters/lecture_xml.hpp"
#include "knowledge/domain/depots.hpp"

struct zip;

namespace orvalin::knowledge::adapters {

// A container or XML part that cannot be read; `what()` names the kind of failure.
class ArchiveIllisible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bounds that tell an office document from a zip bomb.
inline constexpr std::int64_t ENTREES_ZIP_MAX = 10'000;
inline constexpr std::uint64_t PARTIE_MAX = 1ULL << 30;     // declared size of one entry
inline constexpr std::uint64_t TOTAL_MAX = 2ULL << 30;      // declared sizes of all entries
inline constexpr std::uint64_t TAUX_MAX = 200;              // declared size / compressed size
inline constexpr std::uint64_t TAUX_A_PARTIR_DE = 1ULL << 20;  // small entries may compress very well

class ArchiveZip {
 public:
  // Opens and checks every entry's name, size and compression ratio.
  explicit ArchiveZip(const std::filesystem::path& chemin);
  ~ArchiveZip();
  ArchiveZip(const ArchiveZip&) = delete;
  ArchiveZip& operator=(const ArchiveZip&) = delete;

  bool contient(std::string_view nom) const;
  // The entries' names in the package's order.
  std::vector<std::string> noms() const;

  // Walks an XML part with a streaming reader: `visiter` is called on each
  // node and returns false to stop. A part without DTD; its bytes are read at
  // most up to its declared size and `max_octets`.
  void parcourir_xml(std::string_view nom, std::uint64_t max_octets,
                     const std::function<bool(xmlTextReader*)>& visiter) const;

 private:
  zip* archive_ = nullptr;
};

// A zip archive the user dropped, unpacked into `dossier_de_travail`, which
// must not exist yet: it is made afresh once the archive's directory alone
// (entry count, encryption, names, declared sizes, ratios) passed the drop's
// bounds, so a refused archive writes no byte. Every entry becomes a plain
// file or folder: links, devices and mode bits of the archive are never
// applied. Any refusal or failure raises domain::ArchiveRefusee with its
// sentence; the caller removes the work folder.
void decompresser_le_depot(const std::filesystem::path& archive, const std::filesystem::path& dossier_de_travail,
                           const domain::BornesDeDepot& bornes);

// An entry's name as the user saw it: UTF-8 when the archive says so (its
// general-purpose bit 11), else code page 850, else code page 437.
std::string nom_d_entree(std::string_view octets, bool utf8);

}  // namespace orvalin::knowledge::adapters
