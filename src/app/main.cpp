#include "gui/shell/program_main.h"
#include "platform/environment.h"

int main(int argc, char** argv) {
    mardotel::platform::InitProcess(argc, argv);
    return mardotel::gui::RunMain();
}
