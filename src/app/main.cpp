#include "app/CTKApp.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    plakon::TreatFileSizeLimitAsError();
    plakon::CTKApp app(argc, argv);
    return app.InitInstance();
}
