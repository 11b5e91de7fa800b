#pragma once
// A file reader over pages held in memory, for the rules that reopen files
// through knowledge::LecteurDePieces. Header-only: only binaries that link the
// knowledge domain include it.

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "knowledge/knowledge.hpp"

namespace orvalin::soutien {

class LecteurDePiecesFactice final : public knowledge::LecteurDePieces {
 public:
  // A path now read as these pages; a path never given fails as a missing file.
  void poser(const std::string& chemin, std::vector<std::string> pages) {
    std::lock_guard verrou(verrou_);
    pieces_.insert_or_assign(chemin, knowledge::Pages(std::move(pages)));
  }

  knowledge::Pages pages(const std::string& chemin) override {
    std::lock_guard verrou(verrou_);
    ++lectures_[chemin];
    const auto trouve = pieces_.find(chemin);
    if (trouve == pieces_.end())
      throw std::filesystem::filesystem_error("pièce absente", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
    return trouve->second;
  }

  // How many times a path was asked for, found or not.
  int lectures(const std::string& chemin) const {
    std::lock_guard verrou(verrou_);
    const auto trouve = lectures_.find(chemin);
    return trouve == lectures_.end() ? 0 : trouve->second;
  }

 private:
  mutable std::mutex verrou_;
  std::map<std::string, knowledge::Pages> pieces_;  // guarded by verrou_
  std::map<std::string, int> lectures_;             // guarded by verrou_
};

}  // namespace orvalin::soutien
