// The default prompt templates a new batch folder gets: the model filter's
// and the transformation's, lines joined by CR LF with none after the last,
// "{{Name}}" placeholders filled per item by the stages. Stateless.
#pragma once

#include <string>

namespace mardotel::batch_lab {

std::string BuildDefaultFilterPrompt();
std::string BuildDefaultTransformPrompt();

}  // namespace mardotel::batch_lab
