#include "app/Application.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    plakon::Application app(argc, argv);
    return app.InitInstance();
}
