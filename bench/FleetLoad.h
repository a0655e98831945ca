#pragma once
// Simulated ovens for the fleet's benchmark, in a process of their own: each a client of the
// broker at 127.0.0.1:port publishing as the program does (retained presence, true, with the
// "lost" form as its last will; a retained state once a second, as an oven with every zone
// running publishes it, the readings moving in their last digit; an event a minute), all
// driven by one thread polling every client's socket. Prints "ready" once every oven is
// connected and has said it is online, then "sent <messages so far>" every second; ends when it is
// ended, when the benchmark that started it has gone, or after 10 minutes (2 to connect).
namespace bench {

void RunFleetLoad(int ovens, int port);

}  // namespace bench
