// Classes for the class-hierarchy database tests, loaded into our VM in the order each test
// chooses. Each test has classes of its own: a class once loaded stays loaded.

// A site bound to A.m, then a class overriding m (with a patch address; without one).
class PatchA { int m() { return 1; } }
class PatchB extends PatchA { int m() { return 2; } }
class RecompA { int m() { return 1; } }
class RecompB extends RecompA { int m() { return 2; } }
class AbstractA { int m() { return 1; } }
abstract class AbstractB extends AbstractA { abstract int m(); }

// A set keyed on B: an overriding class beside B, then one below B.
class KeyA { int m() { return 1; } }
class KeyB extends KeyA { }
class KeyC extends KeyA { int m() { return 3; } }
class KeyD extends KeyB { int m() { return 4; } }

// Interfaces: a second implementor directly, and one through its superclass.
interface Ione { int f(); }
class IoneA implements Ione { public int f() { return 1; } }
class IoneB implements Ione { public int f() { return 2; } }
interface Itwo { int f(); }
class ItwoA implements Itwo { public int f() { return 1; } }
class ItwoB extends ItwoA { }
// One implementor and a receiver class below it.
interface Ibelow { int f(); }
class IbelowC implements Ibelow { public int f() { return 1; } }
class IbelowD extends IbelowC { }

// Default methods in method-table slots.
interface Idef { default int g() { return 1; } }
class IdefC implements Idef { }
interface Imir { int g(); }
abstract class ImirA implements Imir { }
interface Jmir extends Imir { default int g() { return 2; } }
class ImirB extends ImirA implements Jmir { }

// A class added before its superclass.
class EarlyA { int m() { return 1; } }
class EarlyB extends EarlyA { int m() { return 2; } }
class EarlyC extends EarlyA { }

// Memory running out while a class is added.
interface ShortI { }
class ShortA { int m() { return 1; } }
class ShortC extends ShortA implements ShortI { int m() { return 3; } }

// A class that is not listed with its superclass.
class OpenA { int m() { return 1; } }
class OpenB extends OpenA { }

// Deletion.
class DelA { int m() { return 1; } }
class DelB extends DelA { }
class DelC extends DelA { }
class DelD extends DelA { }
interface DelI { }
class DelE extends DelA implements DelI { }

// An implementor deleted, then another loaded.
interface Ihaz { int f(); }
class IhazA implements Ihaz { public int f() { return 1; } }
class IhazB implements Ihaz { public int f() { return 2; } }

// Sites whose bodies are gone or whose entries were disabled.
class GoneA { int m() { return 1; } }
class GoneB extends GoneA { int m() { return 2; } }
class SwapA { int m() { return 1; } }
class SwapB extends SwapA { int m() { return 2; } }
class UnregA { int m() { return 1; } }
class UnregB extends UnregA { int m() { return 2; } }
class DisA { int m() { return 1; } }
class DisB extends DisA { int m() { return 2; } }

// Nine registrations into one set.
class Many { int m() { return 1; } }

// Virtual-call targets.
class TgtA { int m() { return 1; } }
class TgtB extends TgtA { int m() { return 2; } }
class TgtC extends TgtB { int m() { return 3; } }
class TgtD extends TgtA { }
class TgtE extends TgtD { }
class Trav0 { int m() { return 1; } }
class Trav1 { int m() { return 1; } }
class Trav1B extends Trav1 { int m() { return 2; } }
class Trav1C extends Trav1B { int m() { return 3; } }
class Trav1D extends Trav1 { }
class Trav2 { int m() { return 1; } }
class Trav2B extends Trav2 { int m() { return 2; } }
class Trav2C extends Trav2 { int m() { return 3; } }

// Switched off.
class OffA { int m() { return 1; } }
interface OffI { int f(); }
class OffC implements OffI { public int f() { return 1; } }

// Preexistence.
class PreA { int m() { return 1; } }
class PreB extends PreA { int m() { return 2; } }
class PreC { int m() { return 1; } }
class PreD { int m() { return 1; } }

// Guards in compiled code: a class guard, an interface guard, a guard broken before it is
// registered.
class GuardA { int m() { return 1; } }
class GuardB extends GuardA { int m() { return 2; } }
interface GuardI { int f(); }
class GuardIA implements GuardI { public int f() { return 1; } }
class GuardIB implements GuardI { public int f() { return 2; } }
class GuardEarlyA { int m() { return 1; } }
class GuardEarlyB extends GuardEarlyA { int m() { return 2; } }
