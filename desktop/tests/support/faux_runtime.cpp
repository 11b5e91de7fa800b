// A scripted stand-in for orvalin-runtime, driven by its environment so one
// program plays every behaviour the shell must survive.
//
//   FAUX_AVANT_HEX   bytes written before the handshake
//   FAUX_POIGNEE     the handshake line ("-" for none); default a v1.50.0 one
//   FAUX_APRES_HEX   bytes written after the handshake
//   FAUX_APRES_UNE_LIGNE  "1": those bytes wait for the first line read, which
//                    the shell can only send once it has taken the runtime
//   FAUX_INFOS       "1": an event {"type":"infos","argc","pgid","pid"} first
//   FAUX_GEANTE      that many "a" bytes on one line after the handshake
//   FAUX_MOURIR_MS   exit with code 3 that many ms after the handshake
//   FAUX_MOURIR_JUSQU_A  with FAUX_COMPTEUR: die only for starts 1..n
//   FAUX_MOURIR_ENSUITE_MS  with it: later starts die after that many ms
//   FAUX_MOURIR_A_LA_LIGNE  "1", with FAUX_MOURIR_JUSQU_A: starts 1..n exit
//                    with code 3 at the first line they read, not after a time
//   FAUX_COMPTEUR    a file that gets one line per start
//   FAUX_IGNORER_EOF "1": keep running when standard input ends
//   FAUX_CODE        exit code at the end of input (default 0)
//   FAUX_STDERR      a text written to standard error
//   FAUX_SILENCE     "1": write nothing, wait for the end of input
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

std::string env(const char* nom, const std::string& defaut = "") {
  const char* v = std::getenv(nom);
  return v ? std::string(v) : defaut;
}

std::string depuis_hex(const std::string& hex) {
  std::string octets;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) octets.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return octets;
}

void ecrire(const std::string& octets) {
  std::size_t fait = 0;
  while (fait < octets.size()) {
    const ssize_t n = ::write(1, octets.data() + fait, octets.size() - fait);
    if (n <= 0) std::_Exit(4);
    fait += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char**) {
  int lancement = 1;
  if (const std::string compteur = env("FAUX_COMPTEUR"); !compteur.empty()) {
    {
      std::ifstream lu(compteur);
      std::string ligne;
      while (std::getline(lu, ligne)) ++lancement;
    }
    std::ofstream(compteur, std::ios::app) << ::getpid() << "\n";
  }
  if (const std::string e = env("FAUX_STDERR"); !e.empty()) {
    const std::string ligne = e + "\n";
    if (::write(2, ligne.data(), ligne.size()) < 0) return 5;
  }
  if (env("FAUX_SILENCE") != "1") {
    ecrire(depuis_hex(env("FAUX_AVANT_HEX")));
    const std::string poignee =
        env("FAUX_POIGNEE", R"({"type":"handshake","seq":0,"contract_version":"1.50.0","runtime_version":"0.0.1-faux"})");
    if (poignee != "-") ecrire(poignee + "\n");
    if (env("FAUX_APRES_UNE_LIGNE") == "1") {
      std::string premiere;
      std::getline(std::cin, premiere);
    }
    ecrire(depuis_hex(env("FAUX_APRES_HEX")));
    if (env("FAUX_INFOS") == "1") {
      nlohmann::json infos = {{"type", "infos"}, {"argc", argc}, {"pid", ::getpid()}, {"pgid", ::getpgrp()}};
      ecrire(infos.dump() + "\n");
    }
    if (const std::string g = env("FAUX_GEANTE"); !g.empty()) {
      ecrire(std::string(std::stoull(g), 'a'));
      ecrire("\n{\"type\":\"apres_geante\"}\n");
    }
  }
  if (env("FAUX_MOURIR_A_LA_LIGNE") == "1" && lancement <= std::stoi(env("FAUX_MOURIR_JUSQU_A", "1000000"))) {
    std::string ligne;
    std::getline(std::cin, ligne);
    std::_Exit(3);
  }
  if (const std::string ms = env("FAUX_MOURIR_MS"); !ms.empty()) {
    const int jusqu_a = std::stoi(env("FAUX_MOURIR_JUSQU_A", "1000000"));
    const std::string ensuite = env("FAUX_MOURIR_ENSUITE_MS");
    if (lancement <= jusqu_a || !ensuite.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(lancement <= jusqu_a ? ms : ensuite)));
      std::_Exit(3);
    }
  }

  std::string ligne;
  long seq = 1;
  while (std::getline(std::cin, ligne)) {
    const auto commande = nlohmann::json::parse(ligne, nullptr, false);
    nlohmann::json reponse;
    if (!commande.is_discarded() && commande.is_object() && commande.value("type", "") == "ping") {
      reponse = {{"type", "pong"}, {"seq", seq++}, {"command_id", commande["command_id"]}, {"text", commande["text"]}};
    } else {
      reponse = {{"type", "recu"}, {"seq", seq++}, {"ligne", ligne}};
    }
    ecrire(reponse.dump() + "\n");
  }
  if (env("FAUX_IGNORER_EOF") == "1") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return std::stoi(env("FAUX_CODE", "0"));
}
