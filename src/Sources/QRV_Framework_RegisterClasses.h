// The registration of the framework's classes, part of the program rather than of the framework: it
// names a class of every floor, so it sits above all of them.
#pragma once

// Registers the framework's classes (every area's registration function, in any order: the class table
// alone decides the order of set-up). Called once by the executable's main() before start-up; calling it
// again does nothing.
void QRV_Framework_RegisterClasses();
