#pragma once

namespace varnel::ui {

// Hands free heap memory back to the system, as far as the platform allows; results ignored.
void trimMemory();

}  // namespace varnel::ui
