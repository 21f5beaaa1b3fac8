#pragma once
#include "engine/OwnAnswers.h"

namespace game {

// The start-up checks' answers the game gives itself when no maker's info server is set (an
// empty `infoServerUrl`): the info server's all-clear answers to its four questions, with the
// same form checks, so the checks run unchanged and the title gets its start button with no
// network at all. Every other own address is no page (404).
std::optional<eng::OwnAnswer> ownInfoAnswer(const std::string& method, const std::string& path,
                                            const eng::HttpForm& form);

} // namespace game
