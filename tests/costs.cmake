# The longest Windows tests and about the seconds each takes beside the rest of
# scripts/test.sh on 15 cores, given to ctest as the test's COST. Of the tests
# whose fixtures are ready, ctest starts the costliest first; without a COST
# every test costs the same and they start in the order declared, so that the
# longest package tests, declared last, would begin late and end the run.
# ctest weighs a test by its own record of earlier runs
# (Testing/Temporary/CTestCostData.txt) once it has one; a fresh clone and a CI
# machine have none.
set(kelt_test_costs
    release.conformance 50
    package.scenario.web 45
    release.signing 45
    package.scenario_journal 25
    package.scenario.service_timeout 40
    module.service_overrun 32
    module.web.silent_server 31
    module.faults_web.parameters_even 30
    package.scenario.service_stop 30
    module.faults_driver 29
    module.faults_web.parameters_odd 28
    package.scenario.service 25
    package.check 24
    package.check_linux.1 23
    package.rig_template_links 21
    module.faults_web.launch_even 21
    module.faults_web_legacy 21
    module.faults_web.launch_odd 20
    package.scenario.settings 18
    package.check_linux.3 18
    package.check_linux.4 17
    package.scenario.query 17
    package.check_linux.2 16
    module.service 15
    package.scenario_bounds 15
    package.scenario.rollback 15
    package.scenario_report 15)

# kelt_test_costs(TESTS...): gives each of the tests, declared in the calling
# folder (as ctest's properties are set only there), its COST from the list.
function(kelt_test_costs)
  foreach(test ${ARGN})
    list(FIND kelt_test_costs ${test} at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET kelt_test_costs ${at} cost)
      set_tests_properties(${test} PROPERTIES COST ${cost})
      set_property(GLOBAL APPEND PROPERTY kelt_costed_tests ${test})
    endif()
  endforeach()
endfunction()

# kelt_check_test_costs(): after every test is declared, each test that the list
# names has its COST, so that a renamed test does not lose it unseen.
function(kelt_check_test_costs)
  get_property(costed GLOBAL PROPERTY kelt_costed_tests)
  set(names ${kelt_test_costs})
  while(names)
    list(POP_FRONT names test cost)
    if(NOT test IN_LIST costed)
      message(FATAL_ERROR "tests/costs.cmake names ${test}, which no folder declares")
    endif()
  endwhile()
endfunction()
