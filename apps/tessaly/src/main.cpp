// tessaly: the inspector on the system's Bluetooth adapter (BlueZ). Takes no arguments.
#include "application.hpp"
#include "gattlink/bluez.hpp"

int main() {
    tessaly::run_application(gattlink::bluez::make_bluez_central(), {});
}
