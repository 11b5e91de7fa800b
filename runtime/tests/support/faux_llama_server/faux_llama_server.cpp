// A stand-in for the local model server: the same command line and HTTP routes,
// its behaviour read from "scenario.json" beside the path it was started as.
//   refus_sante   503 answers to /health before the first 200 (default 0)
//   attente_ms    silence before the port listens (default 0)
//   arret_sante   on that /health request, log a lack of memory and exit
//   code          the exit code of that stop (default 1)
//   peripheriques the text of "--list-devices"
//   vitesse       the generation speed of /completion (absent: no timings)
//   reponses      answers of /v1/chat/completions chosen by the request: a list
//                 of rules tried in order, each with optional "systeme" (a text
//                 the system message holds), "message" (a text the last message
//                 holds) and "fois" (how many requests it answers, then it is
//                 spent), and "texte" and/or "appels" ([{"nom", "arguments"}],
//                 streamed as tool calls); no rule matching: one sentence
//   journal       when true, each chat request is appended to "requetes.jsonl"
//                 beside itself: its system text, its last message, the text
//                 of all its other messages, the names of the tools it offers
//                 and its number of images
// It writes its arguments to "arguments.json" beside itself.

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string lire(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  std::ostringstream o;
  o << flux.rdbuf();
  return o.str();
}

std::string valeur_de(const std::vector<std::string>& args, const std::string& option) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == option) return args[i + 1];
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  const fs::path dossier = fs::path(args[0]).parent_path();
  json scenario = json::object();
  if (fs::exists(dossier / "scenario.json")) scenario = json::parse(lire(dossier / "scenario.json"));

  for (const auto& a : args) {
    if (a == "--list-devices") {
      std::fputs(scenario.value("peripheriques", std::string("Available devices:\n  (none)\n")).c_str(), stdout);
      return 0;
    }
  }
  {
    std::ofstream(dossier / "arguments.json") << json(args).dump();
  }
  const std::string cle = lire(valeur_de(args, "--api-key-file"));
  const int port = std::stoi(valeur_de(args, "--port"));
  std::fprintf(stderr, "main: loading model '%s'\n", valeur_de(args, "-m").c_str());

  std::this_thread::sleep_for(std::chrono::milliseconds(scenario.value("attente_ms", 0)));

  httplib::Server serveur;
  int demandes_de_sante = 0;
  const int refus = scenario.value("refus_sante", 0);
  const int arret = scenario.value("arret_sante", -1);
  serveur.Get("/health", [&](const httplib::Request&, httplib::Response& res) {
    ++demandes_de_sante;
    if (demandes_de_sante == arret) {
      std::fprintf(stderr,
                   "ggml_vulkan: Device memory allocation of size 4563402752 failed.\n"
                   "ggml_vulkan: vk::Device::allocateMemory: ErrorOutOfDeviceMemory\n"
                   "llama_model_load: error loading model: failed to allocate buffer\n");
      std::fflush(stderr);
      std::_Exit(scenario.value("code", 1));
    }
    if (demandes_de_sante <= refus) {
      res.status = 503;
      res.set_content(R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})",
                      "application/json");
      return;
    }
    res.set_content(R"({"status":"ok"})", "application/json");
  });
  const auto autorise = [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Authorization") == "Bearer " + cle) return true;
    res.status = 401;
    res.set_content(R"({"error":{"code":401,"message":"Invalid API Key"}})", "application/json");
    return false;
  };
  serveur.Post("/completion", [&](const httplib::Request& req, httplib::Response& res) {
    if (!autorise(req, res)) return;
    const auto corps = json::parse(req.body);
    json reponse{{"content", "Sur un chantier, la sécurité commence à l'accueil."},
                 {"tokens_predicted", corps.value("n_predict", 0)}};
    if (scenario.contains("vitesse")) reponse["timings"] = {{"predicted_per_second", scenario["vitesse"]}};
    res.set_content(reponse.dump(), "application/json");
  });
  json regles = scenario.value("reponses", json::array());
  std::mutex verrou_des_regles;
  const auto texte_du_message = [](const json& message) {
    const auto contenu = message.value("content", json());
    if (contenu.is_string()) return contenu.get<std::string>();
    std::string texte;
    if (contenu.is_array())
      for (const auto& partie : contenu)
        if (partie.value("type", "") == "text") texte += partie.value("text", "");
    return texte;
  };
  // The first rule that matches the request and is not spent, or null.
  const auto regle_pour = [&](const json& corps) -> json {
    const auto messages = corps.value("messages", json::array());
    std::string systeme, dernier;
    for (const auto& m : messages)
      if (m.value("role", "") == "system") systeme += texte_du_message(m);
    if (!messages.empty()) dernier = texte_du_message(messages.back());
    std::lock_guard garde(verrou_des_regles);
    for (auto& r : regles) {
      if (r.contains("fois") && r["fois"].get<int>() <= 0) continue;
      if (r.contains("systeme") && systeme.find(r["systeme"].get<std::string>()) == std::string::npos) continue;
      if (r.contains("message") && dernier.find(r["message"].get<std::string>()) == std::string::npos) continue;
      if (r.contains("fois")) r["fois"] = r["fois"].get<int>() - 1;
      return r;
    }
    return nullptr;
  };
  const bool journal = scenario.value("journal", false);
  std::mutex verrou_du_journal;
  const auto noter = [&](const json& corps) {
    json ligne{{"systeme", ""}, {"message", ""}, {"fil", ""}, {"outils", json::array()}, {"images", 0}};
    const auto messages = corps.value("messages", json::array());
    for (const auto& m : messages) {
      if (m.value("role", "") == "system") ligne["systeme"] = ligne["systeme"].get<std::string>() + texte_du_message(m);
      else ligne["fil"] = ligne["fil"].get<std::string>() + texte_du_message(m) + "\n";
      if (m.contains("content") && m["content"].is_array())
        for (const auto& partie : m["content"])
          if (partie.value("type", "") == "image_url") ligne["images"] = ligne["images"].get<int>() + 1;
    }
    if (!messages.empty()) ligne["message"] = texte_du_message(messages.back());
    for (const auto& outil : corps.value("tools", json::array()))
      ligne["outils"].push_back(outil.value("function", json::object()).value("name", ""));
    std::lock_guard garde(verrou_du_journal);
    std::ofstream(dossier / "requetes.jsonl", std::ios::app) << ligne.dump() << "\n";
  };
  serveur.Post("/v1/chat/completions", [&](const httplib::Request& req, httplib::Response& res) {
    if (!autorise(req, res)) return;
    const json corps_recu = json::parse(req.body);
    if (journal) noter(corps_recu);
    const json regle = regle_pour(corps_recu);
    std::string flux;
    const auto delta = [&](json d) {
      flux += "data: " + json{{"choices", {{{"index", 0}, {"delta", std::move(d)}}}}}.dump() + "\n\n";
    };
    std::string fin = "stop";
    if (regle.is_null()) {
      for (const char* morceau : {"Bonjour", " depuis", " le modèle local."}) delta({{"content", morceau}});
    } else {
      if (regle.contains("texte")) delta({{"content", regle["texte"].get<std::string>()}});
      int rang = 0;
      for (const auto& appel : regle.value("appels", json::array())) {
        delta({{"tool_calls",
                {{{"index", rang},
                  {"id", "appel-" + std::to_string(rang)},
                  {"type", "function"},
                  {"function",
                   {{"name", appel.value("nom", "")}, {"arguments", appel.value("arguments", json::object()).dump()}}}}}}});
        ++rang;
        fin = "tool_calls";
      }
    }
    flux += "data: " +
            json{{"choices", {{{"index", 0}, {"delta", json::object()}, {"finish_reason", fin}}}},
                 {"usage", {{"prompt_tokens", 12}, {"completion_tokens", 3}}}}
                .dump() +
            "\n\n";
    flux += "data: [DONE]\n\n";
    res.set_content(flux, "text/event-stream");
  });
  if (!serveur.listen("127.0.0.1", port)) {
    std::fprintf(stderr, "couldn't bind HTTP server socket\n");
    return 1;
  }
  return 0;
}
