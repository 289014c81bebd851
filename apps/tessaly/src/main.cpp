// tessaly: the inspector on the system's Bluetooth adapter (BlueZ). Takes no arguments.
#include "application.hpp"
#include "bluez/bluez_central.hpp"

int main() {
    tessaly::run_application(gattlink::bluez::make_bluez_central(), {});
}
