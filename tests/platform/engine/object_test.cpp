#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using testing_support::EngineTest;

// One list for the whole program, so that calls from different components end up in one sequence.
// It outlives a test, which is why the fixture empties it.
std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

// Records its moments as "<name>.<moment>".
class Recorder : public engine::Component {
  public:
    // The id tells several recorders in one list apart; a copied recorder keeps the id of its
    // original.
    explicit Recorder(std::string id = "r") : id(std::move(id)) {}
    std::string id;
    void awake() override { calls().push_back(id + ".awake"); }
    void on_enable() override { calls().push_back(id + ".on_enable"); }
    void start() override { calls().push_back(id + ".start"); }
    void update() override { calls().push_back(id + ".update"); }
    void late_update() override { calls().push_back(id + ".late_update"); }
    void fixed_update() override { calls().push_back(id + ".fixed_update"); }
    void on_disable() override { calls().push_back(id + ".on_disable"); }
    void on_destroy() override { calls().push_back(id + ".on_destroy"); }
    void on_application_pause(bool paused) override {
        calls().push_back(id + (paused ? ".pause" : ".resume"));
    }
    void on_application_quit() override { calls().push_back(id + ".quit"); }
};

class ObjectTest : public EngineTest {
  protected:
    // Runs before the body of each test, so nothing left by an earlier one is compared.
    ObjectTest() { calls().clear(); }
};

TEST_F(ObjectTest, ReferenceReadsNoneAsSoonAsItsTargetIsDestroyed) {
    auto& o = make("Target");
    auto& c = o.add_component<Recorder>();
    engine::Ref<engine::GameObject> object_ref = &o;
    engine::Ref<Recorder> component_ref = &c;
    // A reference to a component converts to one of its base type and follows the same target.
    engine::Ref<engine::Component> base_ref = component_ref;
    // Destruction has two stages: references go empty right here, while the memory is released
    // during the next frame.
    engine->destroy(o);
    EXPECT_EQ(object_ref, nullptr);
    EXPECT_EQ(component_ref.get(), nullptr);
    EXPECT_FALSE(base_ref);
    frames(1);  // memory freed; the references still read none
    EXPECT_EQ(object_ref.get(), nullptr);
    // Copying a reference whose target is gone is allowed and gives another empty one.
    engine::Ref<Recorder> copy = component_ref;
    EXPECT_EQ(copy, nullptr);
}

TEST_F(ObjectTest, DestroyedComponentReadsNoneWhileItsObjectLives) {
    auto& o = make();
    auto& c = o.add_component<Recorder>();
    engine::Ref<Recorder> ref = &c;
    engine->destroy(c);
    EXPECT_EQ(ref, nullptr);
    // The lookup skips the component at once, although it is taken out of the object's list no
    // later than the next frame.
    EXPECT_EQ(o.get_component<Recorder>(), nullptr);
    frames(1);
    EXPECT_TRUE(o.alive());
    EXPECT_TRUE(o.components().empty());
}

TEST_F(ObjectTest, CreationRunsAtOnceOnAnActiveObjectAndWaitsOnAnInactiveOne) {
    auto& active = make("A");
    active.add_component<Recorder>("a");
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.awake", "a.on_enable"}));

    calls().clear();
    auto& inactive = make("B");
    inactive.set_active(false);
    // The component exists from here on, but both of its creation calls are put off until the
    // object is first switched on.
    inactive.add_component<Recorder>("b");
    EXPECT_TRUE(calls().empty());
    inactive.set_active(true);
    EXPECT_EQ(calls(), (std::vector<std::string>{"b.awake", "b.on_enable"}));
    calls().clear();
    inactive.set_active(false);
    inactive.set_active(true);  // creation runs once only
    EXPECT_EQ(calls(), (std::vector<std::string>{"b.on_disable", "b.on_enable"}));
}

// Looks itself up during its own creation step, as a lazily created service does.
class SelfFinder : public engine::Component {
  public:
    inline static SelfFinder* found = nullptr;
    // Counts the creation steps run and is not lowered again, so the inner check is made in the
    // first one only.
    inline static int depth = 0;
    void awake() override {
        ++depth;
        // The component must be registered before its creation step runs, or a service that looks
        // itself up here would find nothing and might be created twice.
        found = engine().find_object_of_type<SelfFinder>();
        // A second lookup from inside the creation step still works.
        if (depth == 1) {
            EXPECT_EQ(engine().find_object_of_type<SelfFinder>(), this);
        }
    }
};

TEST_F(ObjectTest, LookupsInsideACreationStepFindTheComponentBeingCreated) {
    auto& c = make().add_component<SelfFinder>();
    EXPECT_EQ(SelfFinder::found, &c);
}

TEST_F(ObjectTest, FirstFrameCallComesBeforeTheFirstEveryFrameCallInTheListedOrder) {
    make().add_component<Recorder>("r");
    // Drops the two creation calls, which were made when the component was added.
    calls().clear();
    frames(1);
    // 1/60 s is less than one fixed step of 0.02 s: no fixed call in the first frame.
    EXPECT_EQ(calls(), (std::vector<std::string>{"r.start", "r.update", "r.late_update"}));
    calls().clear();
    // Now 2/60 s, about 0.033 s, have gathered: enough for one fixed step, with about 0.013 s left
    // over. The fixed call comes before the update.
    frames(1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"r.fixed_update", "r.update", "r.late_update"}));
}

// Makes a new object with a Recorder in its first every-frame call.
class Spawner : public engine::Component {
  public:
    bool spawned = false;
    void update() override {
        // Without this guard a new object would be made in every frame.
        if (spawned) return;
        spawned = true;
        engine().create_object("Spawned").add_component<Recorder>("s");
    }
};

TEST_F(ObjectTest, ObjectMadeDuringAFrameStartsInTheNextOne) {
    make().add_component<Spawner>();
    frames(1);
    // The creation calls come at once, inside the running update, but the newcomer does not even
    // get the late update of this frame.
    EXPECT_EQ(calls(), (std::vector<std::string>{"s.awake", "s.on_enable"}));
    calls().clear();
    frames(1);
    // The start call comes ahead of the fixed call too, so fixed code can rely on what start has
    // set up.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"s.start", "s.fixed_update", "s.update", "s.late_update"}));
}

TEST_F(ObjectTest, DisabledComponentStartsWhenFirstEnabled) {
    auto& r = make().add_component<Recorder>("r");
    // Disabled before any frame has run, so its start call is still owed.
    r.set_enabled(false);
    calls().clear();
    frames(2);
    EXPECT_TRUE(calls().empty());
    r.set_enabled(true);
    // The third frame: about 0.013 s was left after the step in the second, and 1/60 s more makes
    // 0.03 s, so there is one fixed step.
    frames(1);
    EXPECT_EQ(calls(), (std::vector<std::string>{"r.on_enable", "r.start", "r.fixed_update",
                                                 "r.update", "r.late_update"}));
}

// Fails in each update, to show that one bad component does not take the frame down with it.
class Thrower : public engine::Component {
  public:
    void update() override { throw std::runtime_error("bad frame"); }
};

TEST_F(ObjectTest, ExceptionInOneEveryFrameCallIsLoggedAndTheOthersStillRun) {
    make("Before").add_component<Recorder>("before");
    make("Bad").add_component<Thrower>();
    make("After").add_component<Recorder>("after");
    calls().clear();
    frames(1);
    // The calls go phase by phase over all objects, not object by object: both starts, then both
    // updates, then both late updates.
    EXPECT_EQ(calls(), (std::vector<std::string>{"before.start", "after.start", "before.update",
                                                 "after.update", "before.late_update",
                                                 "after.late_update"}));
    // The message names the class, the call and the object, so the source can be found from the
    // log alone.
    EXPECT_TRUE(engine::log().contains(engine::LogLevel::Error,
                                       "Exception in Thrower.update on 'Bad': bad frame"));
}

TEST_F(ObjectTest, ActiveInSceneFollowsEveryAncestor) {
    auto& root = make("Root");
    auto& mid = engine->create_object("Mid", &root);
    auto& leaf = engine->create_object("Leaf", &mid);
    leaf.add_component<Recorder>("leaf");
    // The leaf's own switch stays on; what changes is whether it counts as active in the scene.
    mid.set_active(false);
    EXPECT_TRUE(root.active_in_hierarchy());
    EXPECT_FALSE(leaf.active_in_hierarchy());
    EXPECT_TRUE(leaf.active_self());
    EXPECT_EQ(engine->find("Leaf"), nullptr);
    EXPECT_EQ(engine->find_object_of_type<Recorder>(), nullptr);
    // Two ancestors are switched in turn: with the middle one back on, the root alone still keeps
    // the leaf off. Each object keeps its own flag, so the root's return is enough to bring the
    // leaf back.
    root.set_active(false);
    mid.set_active(true);
    EXPECT_FALSE(leaf.active_in_hierarchy());
    root.set_active(true);
    EXPECT_TRUE(leaf.active_in_hierarchy());
    EXPECT_EQ(engine->find("Leaf"), &leaf);
}

TEST_F(ObjectTest, ReparentingUnderAnInactiveObjectSwitchesOff) {
    auto& off = make("Off");
    off.set_active(false);
    auto& o = make("Moving");
    o.add_component<Recorder>("m");
    calls().clear();
    // Moving under an inactive parent counts as being switched off: the component gets its disable
    // call although its own object was not touched.
    o.set_parent(&off);
    EXPECT_FALSE(o.active_in_hierarchy());
    EXPECT_EQ(calls(), std::vector<std::string>{"m.on_disable"});
    // A cycle is refused.
    off.set_parent(&o);
    // The refused call leaves both parents as they were and logs a single error.
    EXPECT_EQ(o.parent(), &off);
    EXPECT_EQ(off.parent(), nullptr);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "descendants"), 1u);
}

TEST_F(ObjectTest, FindsByTypeNameAndTagInCreationOrder) {
    auto& a = make("Enemy");
    a.set_tag("Player");
    auto& ra = a.add_component<Recorder>("a");
    auto& b = make("Enemy");
    auto& rb = b.add_component<Recorder>("b");
    auto& hidden = make("Hidden");
    hidden.add_component<Recorder>("h");
    hidden.set_tag("Player");
    // Has both the type and the tag that are searched for, so it would turn up below if inactive
    // objects were not skipped.
    hidden.set_active(false);

    EXPECT_EQ(engine->find_object_of_type<Recorder>(), &ra);
    EXPECT_EQ(engine->find_objects_of_type<Recorder>(), (std::vector<Recorder*>{&ra, &rb}));
    // A search by a base type finds components of derived types, here the two active recorders.
    EXPECT_EQ(engine->find_objects_of_type<engine::Component>().size(), 2u);
    EXPECT_EQ(engine->find("Enemy"), &a);
    EXPECT_EQ(engine->find("Hidden"), nullptr);
    EXPECT_EQ(engine->find_with_tag("Player"), &a);
    EXPECT_EQ(engine->find_objects_with_tag("Player").size(), 1u);
    engine->destroy(a);
    // The second object of that name moves up at once, with no frame in between.
    EXPECT_EQ(engine->find("Enemy"), &b);
}

TEST_F(ObjectTest, AllObjectsHoldsSwitchedOffOnesButNeitherDestroyedNorUnloaded) {
    auto& parent = make("Parent");
    auto& child = engine->create_object("Child", &parent);
    parent.set_active(false);
    auto& gone = make("Gone");
    engine->destroy(gone);
    // No frame has run since the destruction, so the destroyed object is left out even before its
    // memory is released.
    EXPECT_EQ(engine->all_objects(), (std::vector<engine::GameObject*>{&parent, &child}));

    // A scene still being built in the background is not loaded yet.
    engine::BuildList list;
    list.add("Next", [](engine::SceneBuild& build) {
        // Makes its object early, in the first of two steps, so that it can exist while the scene
        // is still unfinished.
        build.step([] { engine::Engine::get().create_object("Built"); });
        build.step([] {});
    });
    engine->set_build_list(std::move(list));
    auto load = engine->load_scene_async(0);
    // Held back from activation, the scene stays unloaded however far its build has come.
    load->set_allow_scene_activation(false);
    for (int i = 0; i < 3; ++i) engine->step(1.0 / 60);
    for (engine::GameObject* o : engine->all_objects()) EXPECT_NE(o->name(), "Built");
}

TEST_F(ObjectTest, ComponentsInChildrenSkipInactiveDescendantsUnlessAsked) {
    auto& root = make("Root");
    auto& on = engine->create_object("On", &root);
    auto& off = engine->create_object("Off", &root);
    auto& under_off = engine->create_object("UnderOff", &off);
    auto& r0 = root.add_component<Recorder>("0");
    auto& r1 = on.add_component<Recorder>("1");
    under_off.add_component<Recorder>("2");
    off.set_active(false);
    // The component under the switched-off branch is missing although its own object is on, since
    // an inactive ancestor rules it out.
    EXPECT_EQ(root.get_components_in_children<Recorder>(), (std::vector<Recorder*>{&r0, &r1}));
    EXPECT_EQ(root.get_components_in_children<Recorder>(true).size(), 3u);
    EXPECT_EQ(on.get_component_in_children<Recorder>(), &r1);
    // The search starts from an inactive object, so it finds nothing, not even further down.
    EXPECT_EQ(off.get_component_in_children<Recorder>(), nullptr);
}

TEST_F(ObjectTest, DestroyTakesTheWholeTreeWithItsCallbacks) {
    auto& root = make("Root");
    auto& child = engine->create_object("Child", &root);
    root.add_component<Recorder>("root");
    child.add_component<Recorder>("child");
    calls().clear();
    engine->destroy(root);
    // The whole tree is disabled first and destroyed afterwards, parents ahead of children, so a
    // destroy call never meets a part of the tree that is still enabled.
    EXPECT_EQ(calls(), (std::vector<std::string>{"root.on_disable", "child.on_disable",
                                                 "root.on_destroy", "child.on_destroy"}));
    EXPECT_FALSE(child.alive());
    calls().clear();
    // The frame releases the memory and makes no further calls.
    frames(1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(engine->object_count(), 0u);
}

// Handles messages by name, with and without an argument.
class Listener : public engine::Component {
  public:
    // The handlers are tied to message names in the constructor, so they work before the creation
    // step and whether or not the component is enabled.
    Listener() {
        handle_message<&Listener::OnDead>("OnDead");
        handle_message<&Listener::OnHit>("OnHit");
    }
    void OnDead() { ++deaths; }
    void OnHit(float damage) { hits += damage; }
    int deaths = 0;
    float hits = 0;
};

TEST_F(ObjectTest, MessageByNameReachesEveryHandlerAndAMissingReceiverIsNoError) {
    auto& o = make();
    auto& first = o.add_component<Listener>();
    o.add_component<Recorder>();
    auto& second = o.add_component<Listener>();
    second.set_enabled(false);  // disabled components still receive messages
    o.send_message("OnDead");
    o.send_message("OnHit", 2.5f);
    // No component on the object handles this name, and that logs nothing.
    o.send_message("NobodyListens", 1);
    EXPECT_EQ(first.deaths, 1);
    EXPECT_EQ(second.deaths, 1);
    EXPECT_FLOAT_EQ(first.hits, 2.5f);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);
    // Each of the two listeners logs its own error. The recorder has no handler for the name, so
    // it adds none.
    o.send_message("OnHit", std::string("wrong"));
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "wrong type"), 2u);
    // An inactive object drops the message, unlike a disabled component on an active one.
    o.set_active(false);
    o.send_message("OnDead");
    EXPECT_EQ(first.deaths, 1);
}

// Takes a large argument by reference and notes where it was.
struct Report {
    double values[8] = {};
};
class Reader : public engine::Component {
  public:
    Reader() { handle_message<&Reader::OnReport>("OnReport"); }
    void OnReport(const Report& r) {
        // The address is kept for comparison only and is not read through later, as it is good no
        // longer than the argument.
        seen = &r;
        sum += r.values[0];
    }
    const Report* seen = nullptr;
    double sum = 0;
};

TEST_F(ObjectTest, AnArgumentSentByReferenceReachesConstReferenceHandlersUncopied) {
    auto& o = make();
    auto& reader = o.add_component<Reader>();
    auto& listener = o.add_component<Listener>();
    Report report;
    report.values[0] = 3.0;
    // Wrapping the argument spares the copy: the handler sees the very object of the sender, which
    // has to live until the call returns.
    o.send_message("OnReport", std::cref(report));
    EXPECT_EQ(reader.seen, &report);
    o.send_message("OnReport", report);  // by value, as before
    // Two deliveries of 3.0, one by reference and one by value.
    EXPECT_DOUBLE_EQ(reader.sum, 6.0);
    const float damage = 1.5f;
    o.send_message("OnHit", std::cref(damage));  // a handler taking a value takes it too
    EXPECT_FLOAT_EQ(listener.hits, 1.5f);
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u);
    const int wrong = 1;
    // A wrapped argument is checked against the handler's type just like a plain one. Only the
    // reader handles this name, so there is one error.
    o.send_message("OnReport", std::cref(wrong));
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "wrong type"), 1u);
}

// Switches another object on and off from its own switch-on.
class Switcher : public engine::Component {
  public:
    engine::Ref<engine::GameObject> other;
    void on_enable() override {
        calls().push_back("switcher.on_enable");
        // Starting from off, the three switches leave the object on and give it an enable, a
        // disable and another enable.
        other->set_active(true);
        other->set_active(false);
        other->set_active(true);
    }
};

TEST_F(ObjectTest, SwitchesMadeFromASwitchOnLeaveTheOuterSwitchWhole) {
    auto& other = make("Other");
    other.add_component<Recorder>("x");
    // Its creation calls have been made by now, so later switching brings no second awake.
    other.set_active(false);
    auto& root = make("Root");
    root.set_active(false);
    auto& first = engine->create_object("First", &root);
    auto& second = engine->create_object("Second", &root);
    // The parent is inactive, so the switch-on waits and the reference can be set first. On an
    // active object on_enable would run inside add_component, with nothing in it yet.
    first.add_component<Switcher>().other = &other;
    second.add_component<Recorder>("s");
    calls().clear();
    root.set_active(true);
    // The inner switches run to their end inside the outer one, which then still goes on to the
    // second child.
    EXPECT_EQ(calls(),
              (std::vector<std::string>{"switcher.on_enable", "x.on_enable", "x.on_disable",
                                        "x.on_enable", "s.awake", "s.on_enable"}));
    EXPECT_TRUE(second.active_in_hierarchy());
}

// A template with references inside its own tree and one to an outside object.
class Linker : public engine::Component {
  public:
    // The three shapes a copy has to deal with: a reference to an object, one to a component, and
    // a list of references.
    engine::Ref<engine::GameObject> target;
    engine::Ref<Listener> listener;
    std::vector<engine::Ref<engine::GameObject>> list;
    engine::Ref<engine::GameObject> outside;
    int value = 0;
};

TEST_F(ObjectTest, CopiedTreeReferencesPointAtTheCopies) {
    auto& outside = make("Outside");
    auto& tmpl = make("Template");
    auto& part = engine->create_object("Part", &tmpl);
    part.transform().local_position = {1, 2, 3};
    auto& listener = part.add_component<Listener>();
    auto& linker = tmpl.add_component<Linker>();
    linker.target = &part;
    linker.listener = &listener;
    // Mixes targets inside the tree with one outside it, so each entry has to be judged by itself.
    linker.list = {&tmpl, &part, &outside};
    linker.outside = &outside;
    linker.value = 7;
    tmpl.set_active(false);

    auto& copy = engine->instantiate(tmpl);
    EXPECT_FALSE(copy.active_self());
    // Guards the access to the first child below.
    ASSERT_EQ(copy.children().size(), 1u);
    auto& copy_part = *copy.children()[0];
    auto* copy_linker = copy.get_component<Linker>();
    ASSERT_NE(copy_linker, nullptr);
    EXPECT_NE(copy_linker, &linker);
    // References into the template's tree are turned to the matching part of the copy, while those
    // to the outside object further down are kept.
    EXPECT_EQ(copy_linker->target.get(), &copy_part);
    EXPECT_EQ(copy_linker->listener.get(), copy_part.get_component<Listener>());
    EXPECT_EQ(copy_linker->list[0].get(), &copy);
    EXPECT_EQ(copy_linker->list[1].get(), &copy_part);
    EXPECT_EQ(copy_linker->list[2].get(), &outside);
    EXPECT_EQ(copy_linker->outside.get(), &outside);
    EXPECT_EQ(copy_linker->value, 7);
    EXPECT_EQ(copy_part.transform().local_position, glm::vec3(1, 2, 3));
    // The original is untouched, and the copy's handlers act on the copy.
    EXPECT_EQ(linker.target.get(), &part);
    // The copy came out switched off like its template, and an inactive object would not take the
    // message.
    copy.set_active(true);
    copy_part.send_message("OnDead");
    // The handler has to be bound to the copied component. One still bound to the original would
    // raise the other count.
    EXPECT_EQ(copy_part.get_component<Listener>()->deaths, 1);
    EXPECT_EQ(listener.deaths, 0);
}

TEST_F(ObjectTest, CopyOfAnActiveTemplateIsCreatedAtOnce) {
    auto& tmpl = make("T");
    tmpl.add_component<Recorder>("t");
    calls().clear();
    auto& copy = engine->instantiate(tmpl, &make("Parent"));
    // Both calls already carry the template's id, so the fields are copied before the creation
    // calls are made.
    EXPECT_EQ(calls(), (std::vector<std::string>{"t.awake", "t.on_enable"}));
    EXPECT_EQ(copy.parent()->name(), "Parent");
}

TEST_F(ObjectTest, ApplicationPauseResumeAndQuitReachEveryLiveComponent) {
    make("A").add_component<Recorder>("a");
    auto& b = make("B");
    b.add_component<Recorder>("b");
    // Off and on again before the list is cleared: an object that has been switched is still
    // reached, in its old place.
    b.set_active(false);
    b.set_active(true);
    calls().clear();
    engine->application_pause(true);
    engine->application_pause(false);
    engine->quit();
    // Each event goes round all components in creation order before the next event starts.
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.pause", "b.pause", "a.resume", "b.resume",
                                                 "a.quit", "b.quit"}));
    // The quit is recorded as a request that can be read afterwards, besides the calls made.
    EXPECT_TRUE(engine->quit_requested());
}

// A clock of long frames that counts how often it was told to forget the time since the last one.
class CountingClock final : public engine::Clock {
  public:
    explicit CountingClock(int& restarts) : restarts_(restarts) {}
    double next_frame_seconds() override { return 0.25; }
    void restart() override { ++restarts_; }

  private:
    int& restarts_;
};

TEST(ApplicationPause, NothingRunsWhilePausedAndTheClockForgetsTheTimeAway) {
    int restarts = 0;
    engine::Engine e({}, std::make_unique<CountingClock>(restarts));
    e.create_object("A").add_component<Recorder>("a");
    e.run_frame();
    calls().clear();
    e.application_pause(true);
    EXPECT_TRUE(e.application_paused());
    for (int i = 0; i < 10; ++i) e.run_frame();
    e.step(1.0);
    EXPECT_EQ(e.time().frame, 1u);
    EXPECT_DOUBLE_EQ(e.time().real_time, 0.25);
    EXPECT_EQ(calls(), (std::vector<std::string>{"a.pause"}));
    e.application_pause(false);
    EXPECT_EQ(restarts, 1);
    e.run_frame();
    EXPECT_EQ(e.time().frame, 2u);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "a.update"), 1);
}

TEST_F(ObjectTest, WorldPlacementIsKeptWhenReparenting) {
    auto& parent = make("P");
    parent.transform().local_position = {10, 0, 0};
    parent.transform().local_scale = {2, 2, 2};
    auto& o = make("O");
    o.transform().local_position = {12, 4, 0};
    o.set_parent(&parent);
    // The parent sits at x = 10 with a scale of 2, so the local place becomes (12 - 10) / 2 = 1
    // across and 4 / 2 = 2 up.
    EXPECT_NEAR(o.transform().local_position.x, 1.0f, 1e-5);
    EXPECT_NEAR(o.transform().local_position.y, 2.0f, 1e-5);
    EXPECT_NEAR(o.position().x, 12.0f, 1e-5);
}

}  // namespace
