#include "app/CTKApp.h"

int main(int argc, char** argv) {
    plakon::CTKApp app(argc, argv);
    return app.InitInstance();
}
