#pragma once
// Keeps every message written to the product's loggers while it lives, for the
// tests that check what was logged. Header-only.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "commun/commun.hpp"

namespace orvalin::soutien {

class CaptureDuJournal {
 public:
  CaptureDuJournal() : puits_(std::make_shared<Puits>()) { commun::destinations_du_journal()->add_sink(puits_); }
  ~CaptureDuJournal() { commun::destinations_du_journal()->remove_sink(puits_); }
  CaptureDuJournal(const CaptureDuJournal&) = delete;
  CaptureDuJournal& operator=(const CaptureDuJournal&) = delete;

  // The messages (without level or time), oldest first.
  std::vector<std::string> messages() const {
    std::lock_guard verrou(puits_->lignes_verrou);
    return puits_->lignes;
  }

  std::size_t combien_contiennent(const std::string& morceau) const {
    const auto m = messages();
    return static_cast<std::size_t>(
        std::count_if(m.begin(), m.end(), [&](const std::string& l) { return l.find(morceau) != std::string::npos; }));
  }

 private:
  struct Puits : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lignes_verrou;
    std::vector<std::string> lignes;  // guarded by lignes_verrou

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard verrou(lignes_verrou);
      lignes.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Puits> puits_;
};

}  // namespace orvalin::soutien
