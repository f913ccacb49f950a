// Windows has no prefixes: the window's own search finds the one client it takes.

#include "game/clients.h"
#include "os/files.h"

namespace ovix {

std::vector<TGameClient> FindGameClients() { return {}; }

std::optional<TGameClient> ClientAt(std::string_view, const std::vector<TGameClient>&) {
  return std::nullopt;
}

void UseClientPrefix(const TGameClient&) {}

std::optional<std::filesystem::path> GivenFile(const std::string& path) {
  std::optional<std::filesystem::path> local = LocalPath(path);
  if (!local || !IsFileAt(*local)) return std::nullopt;
  return local;
}

}  // namespace ovix
